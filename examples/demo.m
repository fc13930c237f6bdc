% vorta in GNU Octave: one small solve with its progress table, then a few
% thousand random problems solved by vorta and by Octave's qp, their answers
% compared and their time per call measured; last, the same problems in one
% call of vorta_batch, when it is on the path too.
%
%   octave-cli --no-gui --norc --path build-demo/octave/n2:build-demo/octave examples/demo.m
%
% (build-demo/ after scripts/demo.sh; build/ after scripts/test.sh.)
%
% Set demo_problems or demo_repeats before running it for a shorter run.

if ~exist('demo_problems', 'var'), demo_problems = 2000; end
if ~exist('demo_repeats', 'var'), demo_repeats = 5; end
if exist('vorta') ~= 3
  error('demo: put the n = 2 plug-in on the path first, e.g. addpath(''build-demo/octave/n2'')');
end

fprintf('--- one problem: minimise (t - m)''Q(t - m) subject to t >= 0\n');
params.Q = [2 0.5; 0.5 1];
params.m = [1; -1];
[vars, status] = vorta(params);
fprintf('t = [%.6f; %.6f], optval %.6g, gap %.3g, %d steps, converged %d\n', ...
        vars.t, status.optval, status.gap, status.steps, status.converged);
fprintf('exact answer: t = [0.75; 0], optval 0.875\n\n');

if exist('qp') ~= 2
  fprintf('Octave''s qp is not available here: no comparison.\n');
  return;
end

% Q = A'A + 0.05 I is symmetric positive definite; the seed fixes the set.
count = demo_problems;
randn('state', 2024);
problems = cell(count, 1);
H = cell(count, 1);
q = cell(count, 1);
for k = 1:count
  A = randn(2);
  Q = A' * A + 0.05 * eye(2);
  Q = (Q + Q') / 2;
  problems{k} = struct('Q', Q, 'm', randn(2, 1));
  H{k} = 2 * Q;
  q{k} = -2 * Q * problems{k}.m;
end
fprintf('--- %d random problems, %d timing runs over the same set\n', count, demo_repeats);

loose = struct('verbose', 0);
tight = struct('verbose', 0, 'eps', 1e-8);
t_loose = zeros(2, count); t_tight = zeros(2, count); t_qp = zeros(2, count);
f_loose = zeros(1, count); f_qp = zeros(1, count);
converged = 0;
lb = zeros(2, 1);
x0 = zeros(2, 1);
time_loose = zeros(1, demo_repeats);
time_tight = zeros(1, demo_repeats);
time_qp = zeros(1, demo_repeats);
for r = 1:demo_repeats
  tic;
  for k = 1:count
    [v, s] = vorta(problems{k}, loose);
    t_loose(:, k) = v.t; f_loose(k) = s.optval;
  end
  time_loose(r) = toc / count;
  converged = 0;
  tic;
  for k = 1:count
    [v, s] = vorta(problems{k}, tight);
    t_tight(:, k) = v.t; converged = converged + s.converged;
  end
  time_tight(r) = toc / count;
  tic;
  for k = 1:count
    [x, obj] = qp(x0, H{k}, q{k}, [], [], lb, []);
    t_qp(:, k) = x; f_qp(k) = obj;
  end
  time_qp(r) = toc / count;
end
% qp leaves out the constant m'Qm of the objective.
for k = 1:count
  f_qp(k) = f_qp(k) + problems{k}.m' * problems{k}.Q * problems{k}.m;
end

d_loose = max(max(abs(t_loose - t_qp)));
d_tight = max(max(abs(t_tight - t_qp)));
d_obj = max(abs(f_loose - f_qp));
fprintf('max |t_vorta - t_qp|: %.2e with eps 1e-4 (default), %.2e with eps 1e-8\n', d_loose, d_tight);
fprintf('max |optval - qp objective| with the default eps: %.2e\n', d_obj);
fprintf('converged with eps 1e-8: %d of %d\n', converged, count);
fprintf('time per call (median of %d runs): vorta %.1f us (eps 1e-4), %.1f us (eps 1e-8), qp %.1f us\n', ...
        demo_repeats, 1e6 * median(time_loose), 1e6 * median(time_tight), 1e6 * median(time_qp));
% A gap below eps bounds the objective's excess by about eps, and with every
% eigenvalue of Q at least 0.05 that bounds the distance to the minimiser by
% sqrt(eps / 0.05): the default eps of 1e-4 may leave t off by 4.5e-2.
tol_loose = sqrt(1e-4 / 0.05);
tol_tight = 1e-5;
tol_obj = 1e-4 * (1 + max(abs(f_qp)));
limits = sprintf(['max |t_vorta - t_qp| at most %.1e with eps 1e-4 and %.0e with eps 1e-8, ' ...
                  'max |optval - qp objective| at most %.1e, every eps 1e-8 solve converged'], ...
                 tol_loose, tol_tight, tol_obj);
if converged < count || d_tight > tol_tight || d_loose > tol_loose || d_obj > tol_obj
  error('demo: vorta and qp disagree: wanted %s', limits);
end
fprintf('vorta and qp agree: %s.\n', limits);

if exist('vorta_batch') ~= 3
  fprintf('\nvorta_batch is not on the path (it is in build-demo/octave): no batch.\n');
  return;
end
% The same problems as one n x n x N array and one n x N array.
all_Q = zeros(2, 2, count);
all_m = zeros(2, count);
for k = 1:count
  all_Q(:, :, k) = problems{k}.Q;
  all_m(:, k) = problems{k}.m;
end
batch = struct('Q', all_Q, 'm', all_m);
fprintf('\n--- the same %d problems in one call of vorta_batch\n', count);
vorta_batch(batch);  % loads the plug-in, outside the timing
time_batch = zeros(1, demo_repeats);
time_threads = zeros(1, demo_repeats);
for r = 1:demo_repeats
  tic;
  b1 = vorta_batch(batch, struct('threads', 1));
  time_batch(r) = toc / count;
  tic;
  b0 = vorta_batch(batch);
  time_threads(r) = toc / count;
end
% Each problem gets exactly the bits vorta gives it alone.
same = isequal(typecast(b1.t(:), 'uint64'), typecast(t_loose(:), 'uint64')) && ...
       isequal(typecast(b0.t(:), 'uint64'), typecast(t_loose(:), 'uint64'));
fprintf(['time per problem (median of %d runs): %.3f us on one thread, %.3f us with ' ...
         'threads 0 (vorta in a loop: %.1f us)\n'], demo_repeats, 1e6 * median(time_batch), ...
        1e6 * median(time_threads), 1e6 * median(time_loose));
if ~same
  error('demo: vorta_batch and vorta give different t');
end
fprintf('vorta_batch gives every problem the same t as vorta, to the last bit.\n');
