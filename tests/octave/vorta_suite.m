1;
% The plug-in in a real host: every call goes through Octave's own MEX layer,
% so what a user sees (console text, error text, output structures, lifetime of
% the loaded file) is checked here, not in the C++ tests.
%
% octave-cli --no-gui --norc --no-history vorta_suite.m N PLUGIN_DIR VERSION

% ---------------------------------------------------------------- harness

function fail(fmt, varargin)
  global suite
  suite.failures{end + 1} = sprintf(fmt, varargin{:});
end

% One call as the caller sees it: the console text (also what came before an
% error), the error message and the outputs asked for.
function r = call(nout, varargin)
  r.err = '';
  r.out = {};
  res = cell(1, nout);
  if nout == 0
    r.text = evalc('try, vorta(varargin{:}); r.out = {ans}; catch e, r.err = e.message; end');
  else
    r.text = evalc('try, [res{1:nout}] = vorta(varargin{:}); r.out = res; catch e, r.err = e.message; end');
  end
end

% A call that must succeed; returns text, vars and status.
function [text, v, st] = solve_ok(what, varargin)
  r = call(2, varargin{:});
  text = r.text;
  v = struct('t', nan);
  st = struct('optval', nan, 'gap', nan, 'steps', nan, 'converged', nan);
  if ~isempty(r.err)
    fail('%s: unexpected error "%s" after console text %s', what, r.err, shown(r.text));
    return;
  end
  [v, st] = r.out{:};
end

% ---------------------------------------------------------------- fixtures

% A problem whose answer is known by hand: the bound on t(2) is active for
% n = 2 (t* = [0.75; 0], f* = 0.875); for n = 1 the bound is active too.
function [p, t, f] = example(n)
  if n == 2
    p.Q = [2 0.5; 0.5 1]; p.m = [1; -1]; t = [0.75; 0]; f = 0.875;
  else
    p.Q = 2; p.m = -0.5; t = 0; f = 0.5;
  end
end

% Settings from name/value pairs; a later pair overrides an earlier one.
function s = with(varargin)
  s = struct();
  for k = 1:2:numel(varargin)
    s.(varargin{k}) = varargin{k + 1};
  end
end

function s = quiet(varargin)
  s = with('verbose', 0, varargin{:});
end

% The exact minimiser by enumerating active sets: on the free set F,
% Q(F,F) t(F) = Q(F,:) m; on the rest t = 0 with multiplier Q(t - m) >= 0.
function [tbest, fbest] = reference(Q, m)
  n = numel(m);
  tbest = []; fbest = inf;
  for mask = 0:2^n - 1
    F = logical(bitget(mask, 1:n))';
    t = zeros(n, 1);
    t(F) = Q(F, F) \ (Q(F, :) * m);
    g = Q * (t - m);
    tol = 1e-12 * (1 + norm(Q, 1) * norm(m, 1));
    if all(t(F) >= -tol) && all(g(~F) >= -tol)
      f = (t - m)' * Q * (t - m);
      if f < fbest, tbest = max(t, 0); fbest = f; end
    end
  end
end

function [Qs, ms] = corpus(n, count, seed)
  randn('state', seed);
  Qs = cell(count, 1); ms = cell(count, 1);
  for k = 1:count
    A = randn(n);
    Q = A' * A + 0.05 * eye(n);
    Qs{k} = (Q + Q') / 2;
    ms{k} = randn(n, 1);
  end
end

function lines = split_lines(text)
  lines = strsplit(text, "\n");
  if ~isempty(lines) && isempty(lines{end}), lines(end) = []; end
end

function h = header()
  h = "iter     objv        gap       |Ax-b|    |Gx+s-h|    step";
end

function e = no_input_error()
  e = 'vorta: Not enough arguments: You need to specify at least the parameters.';
end

% ---------------------------------------------------------------- groups

function test_parameter_checks(n)
  [p, ~, ~] = example(n);
  nn = sprintf('(%d,%d)', n, n); n1 = sprintf('(%d,1)', n);
  bad = 'vorta: invalid parameters found.';
  both = "could not find params.Q.\ncould not find params.m.\nError: 2 parameters are invalid.\n";
  cases = {
    % name, inputs, console text, error
    'no input', {}, '', no_input_error()
    'no Q or m', {struct('x', 1)}, both, bad
    'params a number', {5}, both, bad
    'params a cell', {{p.Q, p.m}}, both, bad
    'params an empty struct with fields', {struct('Q', {}, 'm', {})}, both, bad
    'params empty', {[]}, both, bad
    'm a row', {struct('Q', p.Q, 'm', ones(1, 2))}, ...
        ['m must be size ' n1 ', not (1,2).' "\n" 'Error: 1 parameters are invalid.' "\n"], bad
    'Q 3x3 int32', {struct('Q', int32(eye(3)), 'm', p.m)}, ...
        ['Q must be size ' nn ', not (3,3).' "\n" 'parameter Q must be a full matrix of doubles.' "\n" ...
         'Error: 1 parameters are invalid.' "\n"], bad
    'Q complex sparse 3x3', {struct('Q', sparse(complex(eye(3), 1)), 'm', p.m)}, ...
        ['Q must be size ' nn ', not (3,3).' "\n" 'parameter Q must be real.' "\n" ...
         'parameter Q must be a full matrix.' "\n" 'Error: 1 parameters are invalid.' "\n"], bad
    'Q sparse', {struct('Q', sparse(p.Q), 'm', p.m)}, ...
        ["parameter Q must be a full matrix.\n" "Error: 1 parameters are invalid.\n"], bad
    'Q complex, m single', {struct('Q', complex(p.Q, 1), 'm', single(p.m))}, ...
        ["parameter Q must be real.\n" "parameter m must be a full matrix of doubles.\n" ...
         "Error: 2 parameters are invalid.\n"], bad
    'm logical, Q missing', {struct('m', true(n, 1))}, ...
        ["could not find params.Q.\n" "parameter m must be a full matrix of doubles.\n" ...
         "Error: 2 parameters are invalid.\n"], bad
    'm empty', {struct('Q', p.Q, 'm', zeros(0, 1))}, ...
        ['m must be size ' n1 ', not (0,1).' "\n" 'Error: 1 parameters are invalid.' "\n"], bad
  };
  for k = 1:rows(cases)
    [name, args, text, err] = cases{k, :};
    for nout = [0 2]
      r = call(nout, args{:});
      what = sprintf('%s (%d outputs)', name, nout);
      expect_equal(r.text, text, [what ' console']);
      expect_equal(r.err, err, [what ' error']);
    end
  end
end

function test_settings_rejected(n)
  [p, ~, ~] = example(n);
  bad = 'vorta: invalid settings found.';
  value = @(key) sprintf('settings.%s must be a real, non-empty numeric or logical value.\n', key);
  range = @(key) sprintf('settings.%s must be a number within the 32-bit integer range.\n', key);
  cases = {
    'eps empty', struct('eps', []), value('eps')
    'eps 0x3', struct('eps', zeros(0, 3)), value('eps')
    'verbose char', struct('verbose', 'a'), value('verbose')
    'kkt_reg complex', struct('kkt_reg', 1i), value('kkt_reg')
    'debug sparse', struct('debug', sparse(1)), value('debug')
    'verbose cell', struct('verbose', {{1}}), value('verbose')
    'verbose struct', struct('verbose', struct('a', 1)), value('verbose')
    'max_iters NaN', struct('max_iters', NaN), range('max_iters')
    'max_iters Inf', struct('max_iters', Inf), range('max_iters')
    'refine_steps -Inf', struct('refine_steps', -Inf), range('refine_steps')
    'max_iters 2^31', struct('max_iters', 2^31), range('max_iters')
    'extra_solves -2^31 - 1', struct('extra_solves', -2^31 - 1), range('extra_solves')
    'better_start int64 max', struct('better_start', intmax('int64')), range('better_start')
    'verbose_refinement NaN', struct('verbose_refinement', NaN), range('verbose_refinement')
    'prepare_for_c NaN', struct('prepare_for_c', NaN), range('prepare_for_c')
    'several, in key order', struct('prepare_for_c', NaN, 'eps', 'x', 'verbose', [], 's_init', {{}}), ...
        [value('eps') value('verbose') value('s_init') range('prepare_for_c')]
  };
  for k = 1:rows(cases)
    [name, s, text] = cases{k, :};
    r = call(2, p, s);
    expect_equal(r.text, text, [name ' console']);
    expect_equal(r.err, bad, [name ' error']);
    % Settings are judged first: bad params add nothing to the text.
    r = call(1, struct(), s);
    expect_equal(r.text, text, [name ' with bad params, console']);
    expect_equal(r.err, bad, [name ' with bad params, error']);
  end
end

% Values that pass: what each one reads as, seen through steps, the console
% and the listing. eps -1 never stops early, so steps shows max_iters.
function test_settings_values(n)
  [p, ~, ~] = example(n);
  never = {'verbose', 0, 'eps', -1};
  cases = {
    % name, settings, steps, whether the table, whether the listing
    'max_iters 3.9', {'max_iters', 3.9}, 3, false, false
    'max_iters -2.5', {'max_iters', -2.5}, 0, false, false
    'max_iters int32(5)', {'max_iters', int32(5)}, 5, false, false
    'max_iters true', {'max_iters', true}, 1, false, false
    'max_iters single(2.7)', {'max_iters', single(2.7)}, 2, false, false
    'max_iters uint8(4)', {'max_iters', uint8(4)}, 4, false, false
    'max_iters first of a row', {'max_iters', [2 9]}, 2, false, false
    'max_iters first of a matrix', {'max_iters', [4 1; 9 9]}, 4, false, false
    'max_iters -2^31 - 0.5', {'max_iters', -2^31 - 0.5}, 0, false, false
    'max_iters 0', {'max_iters', 0}, 0, false, false
    'verbose true', {'max_iters', 2, 'verbose', true}, 2, true, false
    'verbose int8(-1)', {'max_iters', 2, 'verbose', int8(-1)}, 2, true, false
    'verbose 0.9', {'max_iters', 2, 'verbose', 0.9}, 2, false, false
    'verbose -0.9', {'max_iters', 2, 'verbose', -0.9}, 2, false, false
    'verbose false', {'max_iters', 2, 'verbose', false}, 2, false, false
    'prepare_for_c 0.5', {'max_iters', 1, 'prepare_for_c', 0.5}, 1, false, false
    'prepare_for_c 1', {'max_iters', 1, 'prepare_for_c', 1}, 1, false, true
    'prepare_for_c -1', {'max_iters', 1, 'prepare_for_c', -1}, 1, false, true
    'prepare_for_c true', {'max_iters', 1, 'prepare_for_c', true}, 1, false, true
    'prepare_for_c int16(2)', {'max_iters', 1, 'prepare_for_c', int16(2)}, 1, false, true
  };
  for k = 1:rows(cases)
    [name, extra, steps, table, listing] = cases{k, :};
    [text, ~, st] = solve_ok(name, p, with(never{:}, extra{:}));
    expect_equal(st.steps, steps, [name ' steps']);
    expect_equal(st.converged, 0, [name ' converged']);
    expect_equal(~isempty(strfind(text, header())), table, [name ' table printed']);
    expect_equal(~isempty(strfind(text, 'outputting for C')), listing, [name ' listing printed']);
  end

  % Real keys take any finite or non-finite value; NaN never passes the test.
  [~, ~, st] = solve_ok('eps NaN', p, quiet('eps', NaN));
  expect_equal([st.steps st.converged], [25 0], 'eps NaN: [steps converged]');
  [~, ~, st] = solve_ok('s_init NaN', p, quiet('better_start', 0, 's_init', NaN));
  expect_equal([st.steps st.converged], [25 0], 's_init NaN: [steps converged]');
  [~, ~, st] = solve_ok('eps and resid_tol Inf', p, quiet('eps', Inf, 'resid_tol', Inf));
  expect_equal([st.steps st.converged], [1 1], 'eps and resid_tol Inf: [steps converged]');
  [~, ~, st] = solve_ok('eps int32(1)', p, quiet('eps', int32(1)));
  [~, ~, st1] = solve_ok('eps 1', p, quiet('eps', 1));
  expect_equal(st, st1, 'eps int32(1) against eps 1');
  [~, ~, st] = solve_ok('max_iters 2^31 - 0.5', p, quiet('max_iters', 2^31 - 0.5));
  expect_equal(st.converged, 1, 'max_iters 2^31 - 0.5 is valid: converged');
end

% No settings, settings without keys and settings that restate every documented
% default must all run the same solve; each key, changed, must change it.
function test_defaults(n)
  [p, ~, ~] = example(n);
  [text0, v0, st0] = solve_ok('no settings', p);
  documented = struct('eps', 1e-4, 'max_iters', 25, 'refine_steps', 1, 'verbose', 1, ...
                      'better_start', 1, 'verbose_refinement', 0, 'debug', 0, 'kkt_reg', 1e-7, ...
                      's_init', 1, 'z_init', 1, 'resid_tol', 1e-6, 'extra_solves', 0, ...
                      'prepare_for_c', 0);
  same = {
    'empty struct', struct()
    'a number', 7
    'empty', []
    'a string', 'eps'
    'a cell', {struct('verbose', 0)}
    'an empty struct with keys', struct('verbose', {}, 'eps', {})
    'unknown and miscased keys', struct('Verbose', 0, 'EPS', 1, 'maxiters', 1)
    'the documented defaults', documented
    'first element of a struct array', struct('verbose', {1, 0})
  };
  for k = 1:rows(same)
    [name, s] = same{k, :};
    [text, v, st] = solve_ok(name, p, s);
    expect_equal(text, text0, [name ': console against no settings']);
    expect_equal({v, st}, {v0, st0}, [name ': outputs against no settings']);
    [text, v, st] = solve_ok([name ' + third input'], p, s, 'ignored', 3);
    expect_equal({text, v, st}, {text0, v0, st0}, [name ' + third input: against no settings']);
  end
  [text, v, st] = solve_ok('extra params fields', setfield(p, 'other', 'x'));
  expect_equal({text, v, st}, {text0, v0, st0}, 'extra params fields: against no settings');

  plain = {'better_start', 0};
  changed = {
    'eps', {'eps', 1e-9}, {}
    'max_iters', {'max_iters', 1}, {}
    'refine_steps', {'refine_steps', 0}, {}
    'verbose', {'verbose', 0}, {}
    'better_start', {'better_start', 0}, {}
    'verbose_refinement', {'verbose_refinement', 1}, {}
    'debug', {'debug', 1}, {}
    'kkt_reg', {'kkt_reg', 1e-2}, {}
    's_init', {'s_init', 7}, plain
    'z_init', {'z_init', 7}, plain
    'resid_tol', {'resid_tol', 1e-40}, {}
    'extra_solves', {'extra_solves', 1, 'debug', 1}, {'debug', 1}
    'prepare_for_c', {'prepare_for_c', 1}, {}
  };
  for k = 1:rows(changed)
    [key, s, base] = changed{k, :};
    [tb, vb, sb] = solve_ok([key ' base'], p, with(base{:}));
    [tc, vc, sc] = solve_ok(key, p, with(base{:}, s{:}));
    if isequal({tb, vb, sb}, {tc, vc, sc})
      fail('settings.%s: changing it changed neither the console nor the outputs', key);
    end
  end
end

function check_table(text, st, settings, what)
  lines = split_lines(text);
  if isempty(lines) || ~strcmp(lines{1}, header())
    fail('%s: the text does not start with the header: %s', what, shown(text));
    return;
  end
  body = lines(2:end);
  expect_equal(numel(body), st.steps, [what ': progress lines against steps']);
  e3 = '[ -]\d\.\d{3}e[+-]\d{2}'; e2 = '[ -]\d\.\d{2}e[+-]\d{2}';
  pattern = ['^([ \d]{2}\d)   (' e3 ')  (' e2 ')  (' e2 ')  (' e2 ')  ( \d\.\d{4})$'];
  r2 = settings.resid_tol ^ 2;
  for k = 1:numel(body)
    tok = regexp(body{k}, pattern, 'tokens', 'once');
    if isempty(tok)
      fail('%s: line %d is not a progress line: %s', what, k, shown(body{k}));
      continue;
    end
    vals = str2double(tok);
    expect_equal(vals(1), k, sprintf('%s: iteration number of line %d', what, k));
    expect_equal(tok{4}, ' 0.00e+00', sprintf('%s: |Ax-b| of line %d', what, k));
    if ~(vals(6) > 0 && vals(6) <= 1)
      fail('%s: step %g of line %d is outside (0, 1]', what, vals(6), k);
    end
    % Printed with 3 digits: only lines that clearly fail the test are judged.
    if k < numel(body) && vals(3) < 0.99 * settings.eps && vals(5) ^ 2 < 0.98 * r2
      fail('%s: line %d already meets the stopping test: %s', what, k, body{k});
    end
  end
  if st.converged == 1 && st.steps > 0
    last = body{end};
    expect_equal(last(7:16), sprintf('%10.3e', st.optval), [what ': objv of the last line']);
    expect_equal(last(19:27), sprintf('%9.2e', st.gap), [what ': gap of the last line']);
  end
end

function test_verbose_solve(n)
  [p, t, ~] = example(n);
  defaults = struct('eps', 1e-4, 'resid_tol', 1e-6);
  [text, v, st] = solve_ok('default verbose', p);
  check_table(text, st, defaults, 'default verbose');
  expect_equal(st.converged, 1, 'default verbose converged');
  if max(abs(v.t - t)) > 1e-3
    fail('default verbose: t = %s, expected about %s', mat2str(v.t), mat2str(t));
  end
  [text, ~, st] = solve_ok('tight', p, struct('eps', 1e-12, 'resid_tol', 1e-9));
  check_table(text, st, struct('eps', 1e-12, 'resid_tol', 1e-9), 'tight');
  expect_equal(st.converged, 1, 'tight converged');

  [text, ~, st] = solve_ok('never stops', p, struct('eps', -1, 'max_iters', 4));
  check_table(text, st, struct('eps', -1, 'resid_tol', 1e-6), 'never stops');
  expect_equal([st.steps st.converged], [4 0], 'never stops: [steps converged]');

  [text, ~, st] = solve_ok('max_iters 0', p, struct('max_iters', 0));
  expect_equal(text, [header() "\n"], 'max_iters 0: console');
  expect_equal([st.steps st.converged], [0 0], 'max_iters 0: [steps converged]');

  [text, ~, ~] = solve_ok('quiet', p, quiet());
  expect_equal(text, '', 'verbose 0: console');
end

% Diagnostics follow their own settings in every solve, while the table is
% printed by the first solve only; every solve starts afresh.
function test_extra_solves(n)
  [p, ~, ~] = example(n);
  [table, v0, st0] = solve_ok('table', p);
  for key = {'debug', 'verbose_refinement'}
    k = key{1};
    [loud, ~, ~] = solve_ok([k ' with table'], p, struct(k, 1));
    [once, v1, st1] = solve_ok([k ' quiet'], p, quiet(k, 1));
    if isempty(once) || strcmp(loud, table)
      fail('%s 1 printed nothing of its own', k);
    end
    expect_equal({v1, st1}, {v0, st0}, [k ' 1: outputs against a plain solve']);
    [text, v, st] = solve_ok([k ' quiet, 2 extra'], p, quiet(k, 1, 'extra_solves', 2));
    expect_equal(text, [once once once], [k ' 1, verbose 0, extra_solves 2: console']);
    expect_equal({v, st}, {v0, st0}, [k ' 1, extra_solves 2: outputs']);
    [text, ~, ~] = solve_ok([k ' loud, 2.9 extra'], p, struct(k, 1, 'extra_solves', 2.9));
    expect_equal(text, [loud once once], [k ' 1, verbose 1, extra_solves 2.9: console']);
    for e = [0 -3]
      [text, ~, ~] = solve_ok(sprintf('%s extra %d', k, e), p, quiet(k, 1, 'extra_solves', e));
      expect_equal(text, once, sprintf('%s 1, extra_solves %d: console', k, e));
    end
  end
  [text, v, st] = solve_ok('table, 3 extra', p, struct('extra_solves', 3));
  expect_equal({text, v, st}, {table, v0, st0}, 'extra_solves 3: one table and the first solve''s steps');
end

function test_listing(n)
  if n == 2
    p.Q = [2 0.25; 0.75 1]; p.m = [1/3; -1e-7];
    want = ["settings.prepare_for_c == 1. thus, outputting for C.\n" ...
            "  params.m[0] = 0.333333;\n  params.m[1] = -1e-07;\n" ...
            "  params.Q[0] = 2;\n  params.Q[1] = 0.75;\n  params.Q[2] = 0.25;\n  params.Q[3] = 1;\n"];
  else
    p.Q = 1/3; p.m = -1e-7;
    want = ["settings.prepare_for_c == 1. thus, outputting for C.\n" ...
            "  params.m[0] = -1e-07;\n  params.Q[0] = 0.333333;\n"];
  end
  [text, ~, ~] = solve_ok('listing', p, quiet('prepare_for_c', 1));
  expect_equal(text, want, 'listing, verbose 0');
  [text, ~, ~] = solve_ok('listing + table', p, struct('prepare_for_c', 1, 'max_iters', 0));
  expect_equal(text, [want header() "\n"], 'listing then the header');
  r = call(2, struct('Q', p.Q, 'm', 'x'), struct('prepare_for_c', 1));
  if ~isempty(strfind(r.text, 'outputting'))
    fail('listing printed for invalid params: %s', shown(r.text));
  end
end

function test_outputs(n)
  [p, t, f] = example(n);
  r = call(2, p, quiet('eps', 1e-10));
  expect_equal(r.err, '', 'two outputs: error');
  [v, st] = r.out{:};
  expect_equal(fieldnames(v), {'t'}, 'vars fields');
  expect_equal([size(v.t) isa(v.t, 'double') isreal(v.t)], [n 1 1 1], 'vars.t [size double real]');
  expect_equal(fieldnames(st), {'optval'; 'gap'; 'steps'; 'converged'}, 'status fields in order');
  for k = fieldnames(st)'
    x = st.(k{1});
    expect_equal([size(x) isa(x, 'double') isreal(x)], [1 1 1 1], ['status.' k{1} ' [size double real]']);
  end
  expect_equal(st.converged, 1, 'converged');
  if max(abs(v.t - t)) > 1e-8 || abs(st.optval - f) > 1e-8 || ~(st.gap >= 0 && st.gap < 1e-10)
    fail('eps 1e-10: t = %s, optval %.17g, gap %g; expected t %s, optval %g', ...
         mat2str(v.t, 17), st.optval, st.gap, mat2str(t), f);
  end
  for nout = [0 1]
    r = call(nout, p, quiet('eps', 1e-10));
    expect_equal(r.err, '', sprintf('%d outputs: error', nout));
    expect_equal(r.out, {v}, sprintf('%d outputs: vars alone', nout));
  end
  % Plain start with no iteration: the iterate is x = 0.
  [~, v0, st0] = solve_ok('plain start only', p, quiet('better_start', 0, 'max_iters', 0));
  expect_equal({v0.t, st0.steps, st0.converged}, {zeros(n, 1), 0, 0}, 'plain start, max_iters 0: {t, steps, converged}');
end

% The plug-in keeps its records while it stays loaded, across failed calls too;
% `clear vorta` unloads it, and the next call loads it afresh.
function test_lifetime(n)
  [p, ~, ~] = example(n);
  start_only = quiet('max_iters', 0);
  limited = quiet('max_iters', 1, 'eps', -1);
  clear vorta
  [~, ~, st] = solve_ok('fresh, start only', p, start_only);
  expect_equal([st.optval st.gap], [0 0], 'fresh plug-in, no iteration: [optval gap]');
  [~, ~, st] = solve_ok('fresh, quiet limit', p, limited);
  expect_equal(st.optval, 0, 'fresh plug-in, quiet run to max_iters: optval');
  if ~(st.gap > 0), fail('quiet run to max_iters: gap %g not refreshed', st.gap); end

  [~, ~, solved] = solve_ok('solve', p, quiet());
  r = call(2, struct());
  expect_equal(r.err, 'vorta: invalid parameters found.', 'failing call in between');
  r = call(2, p, struct('eps', []));
  expect_equal(r.err, 'vorta: invalid settings found.', 'failing settings in between');
  [~, ~, st] = solve_ok('kept, start only', p, start_only);
  expect_equal([st.optval st.gap], [solved.optval solved.gap], 'no iteration keeps the earlier [optval gap]');
  [~, ~, st] = solve_ok('kept, quiet limit', p, limited);
  expect_equal(st.optval, solved.optval, 'quiet run to max_iters keeps the earlier optval');
  [~, ~, st] = solve_ok('verbose limit', p, struct('max_iters', 1, 'eps', -1));
  if st.optval == solved.optval || st.optval == 0
    fail('verbose run to max_iters did not refresh optval (%.17g)', st.optval);
  end

  clear vorta
  [~, ~, st] = solve_ok('cleared again', p, start_only);
  expect_equal([st.optval st.gap], [0 0], 'after clear vorta: [optval gap]');
  [~, ~, st] = solve_ok('cleared, quiet limit', p, limited);
  expect_equal(st.optval, 0, 'after clear vorta, quiet run to max_iters: optval');
end

% Answers against the enumerated active-set minimiser, and Octave's qp against
% the same, so that a wrong reference shows too.
function test_corpus(n)
  count = 400;
  [Qs, ms] = corpus(n, count, 4242 + n);
  worst_t = 0; worst_f = 0; worst_qp = 0; notes = {};
  for k = 1:count
    Q = Qs{k}; m = ms{k};
    [tref, fref] = reference(Q, m);
    p = struct('Q', Q, 'm', m);
    [~, v, st] = solve_ok(sprintf('tight %d', k), p, quiet('eps', 1e-10));
    dt = max(abs(v.t - tref));
    if ~(st.converged == 1 && dt <= 1e-6)
      notes{end + 1} = sprintf('eps 1e-10, problem %d: converged %d, |t - t*| = %.3g, t %s, t* %s', ...
                               k, st.converged, dt, mat2str(v.t, 10), mat2str(tref, 10));
    end
    fv = (v.t - m)' * Q * (v.t - m);
    if abs(st.optval - fv) > 1e-10 * (1 + m' * Q * m)
      notes{end + 1} = sprintf('problem %d: optval %.17g is not the objective %.17g at t', k, st.optval, fv);
    end
    worst_t = max(worst_t, dt);

    % Above f* by at most the gap (weak duality); below it only by the
    % slight infeasibility that resid_tol allows.
    [~, v, st] = solve_ok(sprintf('default %d', k), p, quiet());
    df = abs(st.optval - fref);
    if ~(st.converged == 1 && st.optval - fref <= st.gap + 1e-12 * (1 + fref) ...
         && fref - st.optval <= 1e-4 * (1 + fref) && max(abs(v.t - tref)) <= 1e-2)
      notes{end + 1} = sprintf('default eps, problem %d: converged %d, optval %.10g, gap %.3g, f* %.10g, t %s, t* %s', ...
                               k, st.converged, st.optval, st.gap, fref, mat2str(v.t, 8), mat2str(tref, 8));
    end
    worst_f = max(worst_f, df);

    [tqp, ~, info] = qp(zeros(n, 1), 2 * Q, -2 * Q * m, [], [], zeros(n, 1), []);
    if info.info ~= 0 || max(abs(tqp - tref)) > 1e-9
      notes{end + 1} = sprintf('reference check, problem %d: qp %s (info %d), enumeration %s', ...
                               k, mat2str(tqp, 12), info.info, mat2str(tref, 12));
    end
    worst_qp = max(worst_qp, max(abs(tqp - tref)));
  end
  for k = 1:min(numel(notes), 10), fail('%s', notes{k}); end
  if numel(notes) > 10, fail('... %d more', numel(notes) - 10); end
  printf('  corpus n = %d, %d problems: max |t - t*| %.2g (eps 1e-10), max |optval - f*| %.2g (defaults), max |t_qp - t*| %.2g\n', ...
         n, count, worst_t, worst_f, worst_qp);
end

% The compiled file wins over the help file beside it, which `help` shows.
function test_help_beside(n)
  global suite
  where = which('vorta');
  [dir, ~, ext] = fileparts(where);
  expect_equal(ext, '.mex', 'which vorta: extension');
  expect_equal(exist('vorta'), 3, 'exist(''vorta''): a compiled function');
  if exist(fullfile(dir, 'vorta.m'), 'file') ~= 2
    fail('no vorta.m beside %s', where);
    return;
  end
  text = evalc('help vorta');
  for want = {'[vars, status] = vorta(params, settings)', 'invalid settings found.', ...
              'invalid parameters found.', 'Not enough arguments', 'clear vorta'}
    if isempty(strfind(text, want{1}))
      fail('help vorta lacks "%s"', want{1});
    end
  end
  for problem = help_problems(text, n, suite.version)
    fail('%s', problem{1});
  end
  keys = {'eps', '1e-4'; 'max_iters', '25'; 'refine_steps', '1'; 'verbose', '1'; ...
          'better_start', '1'; 'verbose_refinement', '0'; 'debug', '0'; 'kkt_reg', '1e-7'; ...
          's_init', '1'; 'z_init', '1'; 'resid_tol', '1e-6'; 'extra_solves', '0'; 'prepare_for_c', '0'};
  for k = 1:rows(keys)
    if isempty(regexp(text, ['\n\s+' keys{k, 1} '\s+' regexptranslate('escape', keys{k, 2}) '\s'], 'once'))
      fail('help vorta does not give settings.%s with default %s', keys{k, :});
    end
  end
end

% ---------------------------------------------------------------- main

args = argv();
if numel(args) < 3
  fprintf(2, 'usage: vorta_suite.m N PLUGIN_DIR VERSION\n');
  exit(2);
end
n = str2double(args{1});
addpath(args{2});
addpath(fileparts(mfilename('fullpath')));
global suite
suite = struct('failures', {{}}, 'passed', 0, 'failed', 0, 'version', args{3});
% Another vorta earlier on the path would make every result meaningless.
expected_at = canonicalize_file_name(fullfile(args{2}, 'vorta.mex'));
if ~strcmp(canonicalize_file_name(which('vorta')), expected_at)
  fprintf(2, 'vorta resolves to "%s", not %s\n', which('vorta'), expected_at);
  exit(1);
end
printf('vorta n = %d from %s\n', n, which('vorta'));
groups = {'parameter checks', @test_parameter_checks
          'settings rejected', @test_settings_rejected
          'settings values', @test_settings_values
          'defaults and keys', @test_defaults
          'verbose solve', @test_verbose_solve
          'extra solves', @test_extra_solves
          'listing', @test_listing
          'outputs', @test_outputs
          'lifetime and clear', @test_lifetime
          'corpus against references', @test_corpus
          'help beside the plug-in', @test_help_beside};
for k = 1:rows(groups)
  run_group(groups{k, :}, n);
end
printf('%d passed, %d failed\n', suite.passed, suite.failed);
exit(suite.failed > 0);
