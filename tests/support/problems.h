// Seeded problems and an independent reference for the tests: the exact
// minimiser of (t - m)'Q(t - m) over t >= 0, found by enumerating the active
// sets. The generator is our own so that a corpus is the same on every
// platform and standard library.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorta::testing {

class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Nearly standard normal (sum of twelve uniforms); uses no library maths,
  // whose last bits differ between platforms.
  double normal() {
    double sum = -6.0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum;
  }

 private:
  std::uint64_t state_;
};

template <int N>
struct Problem {
  std::array<double, N * N> Q{};  // column-major, symmetric positive definite
  std::array<double, N> m{};
};

// Q = A'A + ridge*I with A standard normal, m standard normal.
template <int N>
Problem<N> random_problem(SplitMix& rng, double ridge = 0.05) {
  double A[N * N];
  for (double& a : A) a = rng.normal();
  Problem<N> p;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      double sum = 0.0;
      for (int k = 0; k < N; ++k) sum += A[k + N * i] * A[k + N * j];
      p.Q[i + N * j] = sum + (i == j ? ridge : 0.0);
    }
  }
  for (double& v : p.m) v = rng.normal();
  return p;
}

template <int N>
double objective(const Problem<N>& p, const double* t) {
  double f = 0.0;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) f += (t[i] - p.m[i]) * p.Q[i + N * j] * (t[j] - p.m[j]);
  }
  return f;
}

// For each set of free variables (the others held at 0), the stationary point
// of the reduced problem; the best feasible one is the minimiser.
template <int N>
std::array<double, N> exact_minimiser(const Problem<N>& p) {
  static_assert(N == 1 || N == 2, "closed form for n <= 2");
  std::array<double, N> best{};
  double best_value = objective(p, best.data());
  for (unsigned free = 1; free < (1u << N); ++free) {
    std::array<double, N> t{};
    if constexpr (N == 1) {
      t[0] = p.m[0];
    } else if (free == 3u) {
      t = p.m;
    } else {
      // One variable free: Q(i,i)(t_i - m_i) = Q(i,j) m_j with t_j = 0.
      const int i = free == 1u ? 0 : 1;
      const int j = 1 - i;
      t[i] = p.m[i] + p.Q[i + N * j] * p.m[j] / p.Q[i + N * i];
    }
    bool feasible = true;
    for (double v : t) feasible = feasible && v >= 0.0;
    if (!feasible) continue;
    const double value = objective(p, t.data());
    if (value < best_value) {
      best_value = value;
      best = t;
    }
  }
  return best;
}

}  // namespace vorta::testing
