1;
% Time per problem from GNU Octave of many problems at once, on the same
% seeded problems in one run (the well family: Q = A'A + 0.05 I, m standard
% normal; the problems of a smaller N are the first N of the largest):
%
%   batch, threads 1   vorta_batch(params, settings), the caller's thread only
%   batch, threads 0   the same with as many threads as gain
%   loop of vorta      for k = 1:N, vorta(P{k}, settings), the structures
%                      P{k} built beforehand (the loop's best case)
%   qp                 Octave's qp on H = 2Q, q = -2Qm, lb = 0, one call each
%
% All with vorta's default settings but verbose 0. Below 10^4 problems each
% timed sample repeats the call (or the loop) until it has covered 10^4
% problems, so that the clock's grain does not count; qp, slower, covers QP
% problems (1000), and at most its first QP. A loop of 10^6 calls takes too
% long: above 10^4 problems the loop's and qp's figures are their per-call
% times at 10^4, carried; the table marks these with *.
%
% Before timing, every problem's vars.t of the 10^4 set from vorta_batch
% (threads 1 and threads 0) must equal vorta's bit for bit; if not, the
% benchmark stops with an error.
%
%   octave-cli --no-gui --norc --no-history bench/octave_batch_bench.m ...
%       BATCH_DIR N2_DIR N1_DIR [DATA [MAX_N [REPEATS [QP]]]]
%
% BATCH_DIR holds vorta_batch.mex, N2_DIR and N1_DIR the two builds of
% vorta.mex. DATA ('-': none) receives the figures for bench/batch_octave.gp;
% MAX_N (10^6) is the largest N timed, REPEATS (5) the repeats whose median is
% shown.

args = argv();
if numel(args) < 3
  error('usage: octave_batch_bench.m BATCH_DIR N2_DIR N1_DIR [DATA [MAX_N [REPEATS [QP]]]]');
end
batch_dir = args{1};
dirs = {args{2}, args{3}};
data_file = '-';
max_n = 1e6;
repeats = 5;
qp_problems = 1000;
if numel(args) >= 4, data_file = args{4}; end
if numel(args) >= 5, max_n = str2double(args{5}); end
if numel(args) >= 6, repeats = str2double(args{6}); end
if numel(args) >= 7, qp_problems = str2double(args{7}); end
loop_max = 1e4;      % the largest loop of vorta calls timed, and the bits' set
sample_min = 1e4;    % problems covered by one timed sample at least
sizes = [1 100 1e4 1e5 1e6];
sizes = sizes(sizes <= max_n);
if isempty(sizes), error('MAX_N must be 1 or more'); end
addpath(batch_dir);

% Bits, as the batch suite compares them.
function same = same_bits(a, b)
  same = isequal(size(a), size(b)) && ...
         all(typecast(a(:), 'uint64') == typecast(b(:), 'uint64') | (isnan(a(:)) & isnan(b(:))));
end

function [Q, m] = well(n, count, seed)
  randn('state', seed);
  A = randn(n, n, count);
  Q = zeros(n, n, count);
  for i = 1:n
    for j = 1:n
      Q(i, j, :) = sum(A(:, i, :) .* A(:, j, :), 1) + 0.05 * (i == j);
    end
  end
  m = randn(n, count);
end

fprintf('# vorta_batch from GNU Octave %s, %d CPUs: median of %d runs\n', ...
        OCTAVE_VERSION, nproc(), repeats);
fprintf(['\nµs per problem. * carried from N = %d, or for qp timed on the first %d problems ' ...
         '(a loop of calls costs the same per call at any N).\n'], min(loop_max, max(sizes)), qp_problems);
if ~strcmp(data_file, '-')
  out = fopen(data_file, 'w');
  if out < 0, error('cannot write %s', data_file); end
  fprintf(out, ['# vorta_batch from GNU Octave %s: µs per problem, median of %d runs\n' ...
                '# N batch_threads1 batch_threads0 loop_of_vorta qp loop_carried qp_carried\n' ...
                '# (the *_carried columns: a measured per-call figure carried to larger N)\n'], ...
          OCTAVE_VERSION, repeats);
else
  out = -1;
end

s_loop = struct('verbose', 0);
s_batch = {struct('verbose', 0, 'threads', 1), struct('verbose', 0, 'threads', 0)};
for n = [2 1]
  addpath(dirs{3 - n});
  clear vorta vorta_batch
  [Qall, mall] = well(n, max(sizes), 20260303 + n);
  count_loop = min(loop_max, max(sizes));
  P = cell(count_loop, 1);
  for k = 1:count_loop
    P{k} = struct('Q', Qall(:, :, k), 'm', mall(:, k));
  end
  count_qp = min(qp_problems, max(sizes));
  H = cell(count_qp, 1); q = cell(count_qp, 1);
  for k = 1:count_qp
    H{k} = 2 * Qall(:, :, k);
    q{k} = -2 * Qall(:, :, k) * mall(:, k);
  end
  lb = zeros(n, 1);

  % The bits first: a batch that answers differently has no time worth showing.
  pb = struct('Q', Qall(:, :, 1:count_loop), 'm', mall(:, 1:count_loop));
  for th = 1:2
    v = vorta_batch(pb, s_batch{th});
    for k = 1:count_loop
      a = vorta(P{k}, s_loop);
      if ~same_bits(v.t(:, k), a.t)
        error('n = %d, threads %d, problem %d: vorta_batch t %s, vorta t %s', n, ...
              s_batch{th}.threads, k, mat2str(v.t(:, k), 17), mat2str(a.t, 17));
      end
    end
  end
  fprintf('\n## n = %d\n\nvars.t of vorta_batch (threads 1 and 0) equals vorta''s bit for bit on all %d problems.\n\n', ...
          n, count_loop);

  fprintf(['| N | batch, threads 1 | batch, threads 0 | loop of vorta | qp | ' ...
           'loop / batch threads 1 | loop / batch threads 0 |\n|---|---|---|---|---|---|---|\n']);
  med = zeros(numel(sizes), 4);
  for i = 1:numel(sizes)
    N = sizes(i);
    p = struct('Q', Qall(:, :, 1:N), 'm', mall(:, 1:N));
    inner = ceil(sample_min / N);
    loop_n = min(N, loop_max);
    qp_n = min(N, qp_problems);
    inner_qp = ceil(qp_problems / qp_n);
    timed = [true, true, N <= loop_max, N <= loop_max];
    % Written out, one loop per method, so that no function handle adds its
    % own cost to a call being timed; the methods take turns in each repeat.
    times = nan(repeats, 4);
    for r = 1:repeats
      for j = find(timed)
        switch j
          case 1
            s = s_batch{1};
            tic; for u = 1:inner, v = vorta_batch(p, s); end; t = toc / (inner * N);
          case 2
            s = s_batch{2};
            tic; for u = 1:inner, v = vorta_batch(p, s); end; t = toc / (inner * N);
          case 3
            tic;
            for u = 1:inner, for k = 1:loop_n, [a, b] = vorta(P{k}, s_loop); end, end
            t = toc / (inner * loop_n);
          case 4
            tic;
            for u = 1:inner_qp, for k = 1:qp_n, x = qp(lb, H{k}, q{k}, [], [], lb, []); end, end
            t = toc / (inner_qp * qp_n);
        end
        times(r, j) = t * 1e6;
      end
    end
    med(i, :) = median(times, 1);
    carried = ~timed;
    for j = find(carried)
      med(i, j) = med(i - 1, j);   % the figure of the last size timed
    end
    mark = {'', ''};
    if carried(3), mark{1} = '*'; end
    if carried(4) || N > qp_problems, mark{2} = '*'; end
    fprintf('| %d | %.3g | %.3g | %.3g%s | %.3g%s | %.3g | %.3g |\n', N, med(i, 1), med(i, 2), ...
            med(i, 3), mark{1}, med(i, 4), mark{2}, med(i, 3) / med(i, 1), med(i, 3) / med(i, 2));
    if out >= 0
      if i == 1, fprintf(out, '# n = %d\n', n); end
      shown = med(i, :);
      shown(carried) = NaN;
      % The carried columns start at the last size timed, so that the plot's
      % dashed line joins the measured one.
      c = med(i, 3:4);
      if N < min(loop_max, max(sizes)), c(:) = NaN; end
      fprintf(out, '%d %.6g %.6g %.6g %.6g %.6g %.6g\n', N, shown, c);
    end
  end
  if out >= 0, fprintf(out, '\n\n'); end

  g = find(sizes == 1e5);
  fprintf('\nGoal: from Octave, one thread, N = 10^5: at most 0.4 µs per problem, at least 40x less than a loop of vorta calls:\n');
  if isempty(g)
    fprintf('  not measured (MAX_N is below 10^5)\n');
  else
    ok1 = med(g, 1) <= 0.4;
    ok2 = med(g, 3) / med(g, 1) >= 40;
    words = {'not met', 'met'};
    fprintf('  %.3g µs per problem: %s; loop of vorta / batch = %.1f: %s\n', ...
            med(g, 1), words{ok1 + 1}, med(g, 3) / med(g, 1), words{ok2 + 1});
  end
  rmpath(dirs{3 - n});
  clear vorta vorta_batch
end
if out >= 0, fclose(out); end
