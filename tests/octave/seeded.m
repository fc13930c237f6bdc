function [Q, m] = seeded(n, count, seed)
% SEEDED  count problems of size n from seed, as batches take them: Q n-by-n-by-count
% (A'A + 0.05 I, A standard normal), m n-by-count standard normal.
  rand('seed', seed);
  randn('seed', seed);
  Q = zeros(n, n, count);
  for k = 1:count
    A = randn(n);
    Q(:, :, k) = A' * A + 0.05 * eye(n);
  end
  m = randn(n, count);
end
