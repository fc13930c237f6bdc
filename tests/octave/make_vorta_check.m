1;
% make_vorta as a user runs it: build each size into a folder of its own,
% put it on the path and call the result once.
%
% octave-cli --no-gui --norc --no-history make_vorta_check.m PROJECT_ROOT VERSION

function problems = check_size(n, version)
  problems = {};
  dir = tempname();
  unwind_protect
    made = make_vorta(n, dir);
    if ~strcmp(made, dir)
      problems{end + 1} = sprintf('n = %d: returned "%s", not "%s"', n, made, dir);
    end
    for f = {'vorta.mex', 'vorta.m'}
      if ~exist(fullfile(dir, f{1}), 'file')
        problems{end + 1} = sprintf('n = %d: no %s in the output folder', n, f{1});
      end
    end
    addpath(dir);
    if ~strcmp(which('vorta'), fullfile(dir, 'vorta.mex'))
      problems{end + 1} = sprintf('n = %d: vorta resolves to "%s"', n, which('vorta'));
    end
    problems = [problems help_problems(evalc('help vorta'), n, version)];
    if n == 2
      p = struct('Q', [2 0.5; 0.5 1], 'm', [1; -1]); t = [0.75; 0];
    else
      p = struct('Q', 3, 'm', 2); t = 2;
    end
    [v, st] = vorta(p, struct('verbose', 0, 'eps', 1e-10));
    if st.converged ~= 1 || max(abs(v.t - t)) > 1e-8
      problems{end + 1} = sprintf('n = %d: t = %s, converged %d; expected t = %s', ...
                                  n, mat2str(v.t, 10), st.converged, mat2str(t));
    end
    % The size named in the message shows which instance was built.
    text = evalc('try, vorta(struct(''Q'', zeros(3), ''m'', p.m)); catch, end');
    want = sprintf('Q must be size (%d,%d), not (3,3).', n, n);
    if isempty(strfind(text, want))
      problems{end + 1} = sprintf('n = %d: expected "%s" in "%s"', n, want, text);
    end
  unwind_protect_cleanup
    if any(strcmp(strsplit(path(), pathsep()), dir))
      rmpath(dir);
    end
    clear vorta
    confirm_recursive_rmdir(false);
    if exist(dir, 'dir'), rmdir(dir, 's'); end
  end_unwind_protect
end

args = argv();
addpath(args{1});
addpath(fileparts(mfilename('fullpath')));
problems = {};
for n = [2 1]
  problems = [problems check_size(n, args{2})];
end
for bad = {3, 0, [2 1], 'n2'}
  try
    make_vorta(bad{1}, tempname());
    problems{end + 1} = sprintf('make_vorta(%s) did not fail', mat2str(bad{1}));
  catch e
    if ~strcmp(e.message, 'make_vorta: n must be 2 or 1')
      problems{end + 1} = sprintf('make_vorta(%s) failed with "%s"', mat2str(bad{1}), e.message);
    end
  end
end
for k = 1:numel(problems)
  printf('FAIL %s\n', problems{k});
end
printf('%d passed, %d failed\n', numel(problems) == 0, numel(problems) > 0);
exit(numel(problems) > 0);
