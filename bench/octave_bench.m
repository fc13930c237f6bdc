1;
% Cost of a call from GNU Octave, on the same seeded problems in one run:
%
%   full       [vars, status] = vorta(params, settings), default settings but
%              verbose 0 (eps 1e-4)
%   tight      the same with eps 1e-8
%   no solve   the same call with max_iters 0 and better_start 0: the host's
%              work (reading the settings and parameters, building both
%              result structures) with almost no solving
%   core       (extra_solves 100 less extra_solves 0) / 100: one silent solve
%              inside the plug-in, without the host
%   qp         Octave's qp on H = 2Q, q = -2Qm, lb = 0
%   quadprog   the optim package's quadprog on the same (when installed)
%
%   octave-cli --no-gui --norc --no-history bench/octave_bench.m N2_DIR N1_DIR [PROBLEMS [REPEATS]]
%
% N2_DIR and N1_DIR hold the two builds of vorta.mex; PROBLEMS (1000) and
% REPEATS (5) set the length. Prints medians over the repeats, ratios, and how
% far the answers are from qp's.

args = argv();
if numel(args) < 2
  error('usage: octave_bench.m N2_DIR N1_DIR [PROBLEMS [REPEATS]]');
end
dirs = {args{1}, args{2}};
bench_problems = 1000;
bench_repeats = 5;
if numel(args) >= 3, bench_problems = str2double(args{3}); end
if numel(args) >= 4, bench_repeats = str2double(args{4}); end
have_quadprog = false;
try
  state = warning('off', 'all');  % the packages' own load-time chatter
  pkg load optim
  warning(state);
  have_quadprog = exist('quadprog') == 2;
catch
end

function t = call_vorta(p, s)
  [v, st] = vorta(p, s);
  t = v.t;
end

function t = call_qp(H, q, lb)
  t = qp(lb, H, q, [], [], lb, []);
end

fprintf('# vorta from GNU Octave %s: %d problems, median of %d runs\n', ...
        OCTAVE_VERSION, bench_problems, bench_repeats);
for n = [2 1]
  addpath(dirs{3 - n});
  clear vorta
  randn('state', 20260303 + n);
  count = bench_problems;
  P = cell(count, 1); H = cell(count, 1); q = cell(count, 1);
  for k = 1:count
    A = randn(n);
    Q = A' * A + 0.05 * eye(n);
    Q = (Q + Q') / 2;
    P{k} = struct('Q', Q, 'm', randn(n, 1));
    H{k} = 2 * Q;
    q{k} = -2 * Q * P{k}.m;
  end
  lb = zeros(n, 1);
  full = struct('verbose', 0, 'max_iters', 25, 'better_start', 1, 'eps', 1e-4);
  tight = struct('verbose', 0, 'max_iters', 25, 'better_start', 1, 'eps', 1e-8);
  none = struct('verbose', 0, 'max_iters', 0, 'better_start', 0, 'eps', 1e-4);
  extra0 = struct('verbose', 0, 'extra_solves', 0);
  extra = struct('verbose', 0, 'extra_solves', 100);
  qp_opts = {};
  if have_quadprog
    qp_opts = optimset('Display', 'off');
  end

  % Every method in a loop of its own, written out, so that no function
  % handle or m-file call adds its own cost to the call being timed.
  methods = 6 + have_quadprog;
  times = zeros(bench_repeats, 7);
  for r = 1:bench_repeats
    for j = 1:methods
      tic;
      switch j
        case 1
          for k = 1:count, [v, st] = vorta(P{k}, full); end
        case 2
          for k = 1:count, [v, st] = vorta(P{k}, tight); end
        case 3
          for k = 1:count, [v, st] = vorta(P{k}, none); end
        case 4
          for k = 1:count, [v, st] = vorta(P{k}, extra0); end
        case 5
          for k = 1:count, [v, st] = vorta(P{k}, extra); end
        case 6
          for k = 1:count, x = qp(lb, H{k}, q{k}, [], [], lb, []); end
        case 7
          for k = 1:count, x = quadprog(H{k}, q{k}, [], [], [], [], lb, [], lb, qp_opts); end
      end
      times(r, j) = toc / count;
    end
  end
  med = median(times, 1) * 1e6;
  core = (med(5) - med(4)) / 100;

  % The answers, once: distance from qp's, and from each other.
  t_full = zeros(n, count); t_tight = zeros(n, count); t_qp = zeros(n, count);
  for k = 1:count
    t_full(:, k) = call_vorta(P{k}, full);
    t_tight(:, k) = call_vorta(P{k}, tight);
    t_qp(:, k) = call_qp(H{k}, q{k}, lb);
  end
  d_full = max(abs(t_full - t_qp), [], 1);
  d_tight = max(abs(t_tight - t_qp), [], 1);

  fprintf('\n## n = %d\n\n', n);
  fprintf('| call | µs per call | ratio to the full call |\n|---|---|---|\n');
  rows = {'vorta, full call (eps 1e-4)', med(1); 'vorta, eps 1e-8', med(2); ...
          'vorta, max_iters 0 and better_start 0', med(3); ...
          'one silent solve inside the plug-in (extra_solves)', core; ...
          'qp', med(6)};
  if have_quadprog
    rows(end + 1, :) = {'quadprog (optim)', med(7)};
  end
  for j = 1:size(rows, 1)
    fprintf('| %s | %.3g | %.3g |\n', rows{j, 1}, rows{j, 2}, rows{j, 2} / med(1));
  end
  fprintf('\nfull call / no-solve call: %.3f (goal: at most 1.1)\n', med(1) / med(3));
  fprintf('qp / full call: %.1f (goal: at least 10)\n', med(6) / med(1));
  if have_quadprog
    fprintf('quadprog / full call: %.1f (goal: at least 15)\n', med(7) / med(1));
  else
    fprintf('quadprog: not available (octave-optim is not installed)\n');
  end
  fprintf('answers against qp: eps 1e-4 largest |dt| %.2g, within 1e-6 %.1f %%; ', ...
          max(d_full), 100 * mean(d_full <= 1e-6));
  fprintf('eps 1e-8 largest |dt| %.2g, within 1e-6 %.1f %%\n', ...
          max(d_tight), 100 * mean(d_tight <= 1e-6));
  rmpath(dirs{3 - n});
  clear vorta
end
