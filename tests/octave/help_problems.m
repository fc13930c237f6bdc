% What `help vorta` must say about the plug-in beside it: the size it solves,
% the project's version, and no placeholder of the template left unfilled.
% Returns one message per problem (empty when there is none).
function problems = help_problems(text, n, version)
  problems = {};
  want = {sprintf('vorta %s, the plug-in for n = %d:', version, n), ...
          sprintf('params.Q   %d-by-%d real', n, n), sprintf('params.m   %d-by-1 real', n)};
  for k = 1:numel(want)
    if isempty(strfind(text, want{k}))
      problems{end + 1} = sprintf('n = %d: help vorta lacks "%s"', n, want{k});
    end
  end
  other = sprintf('the plug-in for n = %d', 3 - n);
  if ~isempty(strfind(text, other))
    problems{end + 1} = sprintf('n = %d: help vorta says "%s"', n, other);
  end
  left = regexp(text, '@\w+@', 'match', 'once');
  if ~isempty(left)
    problems{end + 1} = sprintf('n = %d: help vorta shows the placeholder %s', n, left);
  end
end
