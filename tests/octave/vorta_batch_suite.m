1;
% The batch plug-in in a real host: errors as a caller's try/catch and lasterr
% see them, the shapes Octave hands back, and every problem's bits against the
% sized plug-in called on it alone.
%
% octave-cli --no-gui --norc --no-history vorta_batch_suite.m BATCH_DIR N2_DIR N1_DIR VERSION

% ---------------------------------------------------------------- harness

function fail(fmt, varargin)
  global suite
  suite.failures{end + 1} = sprintf(fmt, varargin{:});
end

% The sized plug-in of size n alone on the path.
function use_size(dirs, n)
  other = dirs{4 - n};
  if any(strcmp(strsplit(path(), pathsep()), other))
    rmpath(other);
  end
  addpath(dirs{n + 1});
  clear vorta
end

% ---------------------------------------------------------------- groups

function test_errors(~)
  p = struct('Q', repmat(eye(2), [1 1 3]), 'm', ones(2, 3));
  keys = ['eps, max_iters, refine_steps, verbose, better_start, verbose_refinement, debug, ' ...
          'kkt_reg, s_init, z_init, resid_tol, extra_solves, prepare_for_c, threads, method'];
  cases = {
    'no input', {}, 1, 'vorta_batch:nargin', ...
      'expects vorta_batch(params), vorta_batch(params, settings) or vorta_batch(''version''); got 0 inputs.'
    'three outputs', {p}, 3, 'vorta_batch:nargout', ...
      'gives at most 2 outputs, vars and status; 3 were asked for.'
    'Version', {'Version'}, 1, 'vorta_batch:params', ...
      'params must be a 1-by-1 structure with fields Q (n-by-n-by-N) and m (n-by-N), or ''version'' alone for the version; got ''Version''.'
    'params a cell', {{p}}, 1, 'vorta_batch:params', ...
      'params must be a 1-by-1 structure with fields Q (n-by-n-by-N) and m (n-by-N); got 1x1 cell.'
    'Q 3x3x5', {struct('Q', ones(3, 3, 5), 'm', ones(3, 5))}, 1, 'vorta_batch:Q', ...
      'params.Q must be 2-by-2-by-N or 2-by-2 (n = 2), 1-by-N, N-by-1 or 1-by-1-by-N (n = 1), or [] (N = 0); got 3x3x5.'
    'Q single', {struct('Q', single(eye(2)), 'm', [1; 1])}, 1, 'vorta_batch:Q', ...
      'params.Q must be a real, full double array; got 2x2 single.'
    'm transposed', {struct('Q', p.Q, 'm', p.m')}, 1, 'vorta_batch:m', ...
      'params.m must be 2-by-N with N = 3, one column per problem of params.Q (2x2x3); got 3x2.'
    'settings a cell', {p, {1}}, 1, 'vorta_batch:settings', ...
      'settings must be a 1-by-1 structure or []; got 1x1 cell.'
    'misspelt Eps', {p, struct('Eps', 1e-8)}, 1, 'vorta_batch:settings', ...
      ['settings.Eps is not a settings key; the keys are ' keys '.']
    'eps as text', {p, struct('eps', '1e-4')}, 1, 'vorta_batch:settings', ...
      'settings.eps must be a real, non-empty numeric or logical value; got 1x4 char.'
    'threads -1', {p, struct('threads', -1)}, 1, 'vorta_batch:threads', ...
      'settings.threads must be 0 or more (0: as many as gain, 1: the caller''s thread only, k: at most k); got -1.'
    'kkt_reg NaN', {p, struct('kkt_reg', NaN)}, 1, 'vorta_batch:settings', ...
      'settings.kkt_reg must be finite and 0 or more; got NaN.'
    'max_iters -3', {p, struct('max_iters', -3)}, 1, 'vorta_batch:settings', ...
      'settings.max_iters must be 0 or more; got -3.'
  };
  for k = 1:rows(cases)
    [what, args, nout, id, msg] = cases{k, :};
    lasterr('');
    caught = false;
    out = cell(1, nout);
    text = evalc('try, [out{:}] = vorta_batch(args{:}); catch e, caught = true; end');
    if ~caught
      fail('%s: no error', what);
      continue;
    end
    expect_equal(e.identifier, id, [what ': identifier']);
    % Octave puts the function's name in front.
    expect_equal(e.message, ['vorta_batch: ' msg], [what ': message']);
    expect_equal(lasterr(), ['vorta_batch: ' msg], [what ': lasterr']);
    expect_equal(text, '', [what ': printed']);
  end
end

% VORTA_ISA is read at every call: an unknown one is an error, the others
% change no bit (those this processor does not run are skipped).
function test_isa(~)
  [Q, m] = seeded(2, 37, 5);
  p = struct('Q', Q, 'm', m);
  setenv('VORTA_ISA', 'scalar');
  want = vorta_batch(p);
  for isa = {'sse2', 'avx2', 'avx512', ''}
    setenv('VORTA_ISA', isa{1});
    try
      got = vorta_batch(p);
    catch e
      if strcmp(e.identifier, 'vorta_batch:isa') && ~isempty(strfind(e.message, 'does not run'))
        continue;
      end
      rethrow(e);
    end
    if ~same_bits(got.t, want.t) || ~same_bits(got.z, want.z)
      fail('VORTA_ISA=%s: t or z differs from scalar', isa{1});
    end
  end
  setenv('VORTA_ISA', 'sse3');
  caught = false;
  try
    vorta_batch(p);
  catch e
    caught = true;
  end
  unsetenv('VORTA_ISA');
  if ~caught
    fail('VORTA_ISA=sse3: no error');
  else
    expect_equal(e.identifier, 'vorta_batch:isa', 'VORTA_ISA=sse3: identifier');
    if isempty(strfind(e.message, 'VORTA_ISA=sse3 is not an instruction set built into this binary; built: scalar'))
      fail('VORTA_ISA=sse3: message "%s"', e.message);
    end
  end
end

function test_shapes(~)
  cases = {
    '2x2x4', repmat(eye(2), [1 1 4]), ones(2, 4), 2, 4
    '2x2', eye(2), [1; -1], 2, 1
    '2x2x0', zeros(2, 2, 0), zeros(2, 0), 2, 0
    '1x5', ones(1, 5), 1:5, 1, 5
    '1x1x5', ones(1, 1, 5), 1:5, 1, 5
    '1x1x5, m 1x1x5', ones(1, 1, 5), reshape(1:5, 1, 1, 5), 1, 5
    '5x1, m 5x1', ones(5, 1), (1:5)', 1, 5
    '1x0', zeros(1, 0), zeros(1, 0), 1, 0
    '[], m []', [], [], 1, 0
    '2x2x0, m []', zeros(2, 2, 0), [], 2, 0
  };
  for k = 1:rows(cases)
    [what, Q, m, n, count] = cases{k, :};
    [v, st] = vorta_batch(struct('Q', Q, 'm', m));
    expect_equal(fieldnames(v)', {'t', 'z'}, [what ': vars fields']);
    expect_equal(fieldnames(st)', {'optval', 'gap', 'steps', 'converged'}, [what ': status fields']);
    expect_equal(size(v.t), [n count], [what ': size of t']);
    expect_equal(size(v.z), [n count], [what ': size of z']);
    for f = {'optval', 'gap', 'steps', 'converged'}
      expect_equal(size(st.(f{1})), [1 count], [what ': size of ' f{1}]);
      expect_equal(class(st.(f{1})), 'double', [what ': class of ' f{1}]);
    end
  end
  one = vorta_batch(struct('Q', eye(2), 'm', [1; 1]));
  expect_equal(fieldnames(one)', {'t', 'z'}, 'one output');
end

function test_bits(dirs)
  settings = {struct(), struct('eps', 1e-10, 'max_iters', 50), struct('max_iters', 2), ...
              struct('better_start', 0, 's_init', 1e-3, 'z_init', 1e3), ...
              struct('refine_steps', int32(0), 'kkt_reg', 1e-3)};
  for n = [2 1]
    use_size(dirs, n);
    [Q, m] = seeded(n, 12, 7 + n);
    m(1, end) = NaN;
    for s = 1:numel(settings)
      [v, st] = vorta_batch(struct('Q', Q, 'm', m), settings{s});
      single = settings{s};
      single.verbose = 0;
      for k = 1:size(m, 2)
        what = sprintf('n = %d, settings %d, problem %d', n, s, k);
        [a, b] = vorta(struct('Q', Q(:, :, k), 'm', m(:, k)), single);
        if ~same_bits(v.t(:, k), a.t)
          fail('%s: t %s, alone %s', what, mat2str(v.t(:, k), 17), mat2str(a.t, 17));
        end
        if ~same_bits(st.gap(k), b.gap)
          fail('%s: gap %.17g, alone %.17g', what, st.gap(k), b.gap);
        end
        expect_equal(st.steps(k), b.steps, [what ': steps']);
        expect_equal(st.converged(k), b.converged, [what ': converged']);
        % vorta refreshes a quiet optval only when the solve converges.
        if b.converged && ~same_bits(st.optval(k), b.optval)
          fail('%s: optval %.17g, alone %.17g', what, st.optval(k), b.optval);
        end
      end
    end
  end
end

function test_settings_forms(~)
  [Q, m] = seeded(2, 5, 3);
  p = struct('Q', Q, 'm', m);
  [v0, s0] = vorta_batch(p);
  forms = {'[]', []; 'empty structure', struct(); 'threads 1', struct('threads', 1); ...
           'threads 4', struct('threads', 4); ...
           'keys that print or repeat', struct('verbose', 1, 'debug', 1, 'extra_solves', 2, 'prepare_for_c', 1)};
  for k = 1:rows(forms)
    text = evalc('[v, s] = vorta_batch(p, forms{k, 2});');
    expect_equal(text, '', [forms{k, 1} ': printed']);
    if ~same_bits(v.t, v0.t) || ~same_bits(v.z, v0.z) || ~same_bits(s.gap, s0.gap)
      fail('%s: other bits than the defaults', forms{k, 1});
    end
  end
end

function test_version(~)
  global version
  expect_equal(vorta_batch('version'), version, 'version');
end

function test_help(~)
  global version
  text = help('vorta_batch');
  for want = {'[vars, status] = vorta_batch(params, settings)', 'vorta_batch:threads', 'threads', ...
              ['vorta_batch ' version ',']}
    if isempty(strfind(text, want{1}))
      fail('help vorta_batch lacks "%s"', want{1});
    end
  end
end

% ---------------------------------------------------------------- main

args = argv();
if numel(args) < 4
  fprintf(2, 'usage: vorta_batch_suite.m BATCH_DIR N2_DIR N1_DIR VERSION\n');
  exit(2);
end
addpath(args{1});
addpath(fileparts(mfilename('fullpath')));
dirs = {args{1}, args{3}, args{2}};  % dirs{n + 1} holds vorta of size n
global suite version
version = args{4};
suite = struct('failures', {{}}, 'passed', 0, 'failed', 0);
expected_at = canonicalize_file_name(fullfile(args{1}, 'vorta_batch.mex'));
if ~strcmp(canonicalize_file_name(which('vorta_batch')), expected_at)
  fprintf(2, 'vorta_batch resolves to "%s", not %s\n', which('vorta_batch'), expected_at);
  exit(1);
end
groups = {'errors', @test_errors
          'instruction sets', @test_isa
          'shapes', @test_shapes
          'bits against vorta', @test_bits
          'settings forms', @test_settings_forms
          'version', @test_version
          'help beside the plug-in', @test_help};
for k = 1:rows(groups)
  run_group(groups{k, :}, dirs);
end
printf('%d passed, %d failed\n', suite.passed, suite.failed);
exit(suite.failed > 0);
