function s = shown(v)
% SHOWN  A value as a suite's failure message shows it.
  if ischar(v)
    s = ['"' strrep(strrep(v, "\n", '\n'), "\t", '\t') '"'];
  elseif iscell(v)
    s = ['{' strjoin(cellfun(@shown, v, 'UniformOutput', false), ', ') '}'];
  elseif isstruct(v)
    s = ['struct with fields ' shown(fieldnames(v)')];
  else
    s = mat2str(v, 17);
  end
end
