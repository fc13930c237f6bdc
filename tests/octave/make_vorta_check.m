1;
% make_vorta as a user runs it: build each size into a folder of its own,
% put it on the path and call the result once; build vorta_batch, and check
% that it gives each problem the bits of that size's vorta.
%
% octave-cli --no-gui --norc --no-history make_vorta_check.m PROJECT_ROOT VERSION

function problems = check_size(n, version, batch_dir)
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
    % vorta_batch, with every instruction set, against this vorta.
    count = 17;  % more than the widest unit's 16 lanes
    [Q, m] = seeded(n, count, n);
    m(1, 1) = 0;
    addpath(batch_dir);
    for isa = isas_of(batch_dir)
      setenv('VORTA_ISA', isa{1});
      b = vorta_batch(struct('Q', Q, 'm', m));
      for k = 1:count
        a = vorta(struct('Q', Q(:, :, k), 'm', m(:, k)), struct('verbose', 0));
        if ~same_bits(b.t(:, k), a.t)
          problems{end + 1} = sprintf('n = %d, VORTA_ISA=%s, problem %d: vorta_batch t = %s, vorta t = %s', ...
                                      n, isa{1}, k, mat2str(b.t(:, k), 17), mat2str(a.t, 17));
        end
      end
    end
    unsetenv('VORTA_ISA');
    rmpath(batch_dir);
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

% The instruction sets the batch plug-in in dir runs here, from the lists its
% error for an unknown one gives (those built, then those that run where
% that differs); on x86-64 every lane unit must be built.
function isas = isas_of(dir)
  addpath(dir);
  setenv('VORTA_ISA', 'none');
  try
    vorta_batch(struct('Q', 1, 'm', 1));
    error('VORTA_ISA=none: no error');
  catch e
    unsetenv('VORTA_ISA');
    lists = regexp(e.message, '(built|valid): ([^;]*)', 'tokens');
    if isempty(lists), error('VORTA_ISA=none: "%s"', e.message); end
    built = strtrim(strsplit(lists{1}{2}, ','));
    isas = strtrim(strsplit(lists{end}{2}, ','));
  end
  if strncmp(computer(), 'x86_64', 6) && ~isequal(built, {'scalar', 'sse2', 'avx2', 'avx512'})
    error('vorta_batch built by make_vorta lacks lane units: %s', strjoin(built, ', '));
  end
end

args = argv();
addpath(args{1});
addpath(fileparts(mfilename('fullpath')));
problems = {};
batch_dir = tempname();
made = make_vorta('batch', batch_dir);
if ~strcmp(made, batch_dir)
  problems{end + 1} = sprintf('batch: returned "%s", not "%s"', made, batch_dir);
end
for f = {'vorta_batch.mex', 'vorta_batch.m'}
  if ~exist(fullfile(batch_dir, f{1}), 'file')
    problems{end + 1} = sprintf('batch: no %s in the output folder', f{1});
  end
end
addpath(batch_dir);
if ~strcmp(vorta_batch('version'), args{2})
  problems{end + 1} = sprintf('batch: version "%s", not "%s"', vorta_batch('version'), args{2});
end
if isempty(strfind(evalc('help vorta_batch'), ['vorta_batch ' args{2}]))
  problems{end + 1} = 'batch: help vorta_batch does not name the version';
end
rmpath(batch_dir);
for n = [2 1]
  problems = [problems check_size(n, args{2}, batch_dir)];
end
clear vorta_batch
confirm_recursive_rmdir(false);
rmdir(batch_dir, 's');
for bad = {3, 0, [2 1], 'n2'}
  try
    make_vorta(bad{1}, tempname());
    problems{end + 1} = sprintf('make_vorta(%s) did not fail', mat2str(bad{1}));
  catch e
    if ~strcmp(e.message, 'make_vorta: n must be 2 or 1, or ''batch''')
      problems{end + 1} = sprintf('make_vorta(%s) failed with "%s"', mat2str(bad{1}), e.message);
    end
  end
end
for k = 1:numel(problems)
  printf('FAIL %s\n', problems{k});
end
printf('%d passed, %d failed\n', numel(problems) == 0, numel(problems) > 0);
exit(numel(problems) > 0);
