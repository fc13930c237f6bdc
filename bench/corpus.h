// What the benchmark programs share: the seeded corpora, one face for both
// instances, and the closed-form floor every timing is divided by.
#pragma once

#include <cstring>
#include <vector>

#include "tests/support/instance.h"
#include "tests/support/problems.h"

namespace vorta::bench {

using vorta::testing::Problem;

inline constexpr int corpus_size = 10000;

// well: Q = A'A + 0.05 I with A n x n standard normal (condition number up to
// about 300 for n = 2). ill: Q = a'a + 1e-6 I with a single standard normal
// row a, so that for n = 2 Q is nearly singular (condition about 1e6 |a|^2)
// and for n = 1 its curvature ranges from 1e-6 to about 10. m is standard
// normal in both.
enum class Corpus { well, ill };

inline const char* name(Corpus c) { return c == Corpus::well ? "well" : "ill"; }

template <int N>
Problem<N> ill_problem(vorta::testing::SplitMix& rng) {
  double a[N];
  for (double& v : a) v = rng.normal();
  Problem<N> p;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) p.Q[i + N * j] = a[i] * a[j] + (i == j ? 1e-6 : 0.0);
  }
  for (double& v : p.m) v = rng.normal();
  return p;
}

// The same seed for every run, so every figure comes from the same problems.
// A longer corpus (batches) starts with the same problems.
template <int N>
std::vector<Problem<N>> make_corpus(Corpus c, std::size_t count = corpus_size) {
  vorta::testing::SplitMix rng(c == Corpus::well ? 20260101 + N : 20260202 + N);
  std::vector<Problem<N>> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    out.push_back(c == Corpus::well ? vorta::testing::random_problem<N>(rng, 0.05)
                                    : ill_problem<N>(rng));
  }
  return out;
}

using vorta::testing::Instance;

template <int N>
inline void load(const Problem<N>& p) {
  std::memcpy(Instance<N>::params().Q, p.Q.data(), sizeof(double) * N * N);
  std::memcpy(Instance<N>::params().m, p.m.data(), sizeof(double) * N);
}

// The floor: the exact minimiser from the same params record, by the KKT
// conditions of each active set (the first set that meets them is the unique
// minimiser of a strictly convex problem). The result goes to floor_t.
template <int N>
inline double floor_t[N];

inline std::int32_t closed_form_n1() {
  const double m = vorta::n1::params.m[0];
  floor_t<1>[0] = m > 0.0 ? m : 0.0;
  return 0;
}

inline std::int32_t closed_form_n2() {
  const double* Q = vorta::n2::params.Q;
  const double* m = vorta::n2::params.m;
  double* t = floor_t<2>;
  if (m[0] >= 0.0 && m[1] >= 0.0) {
    t[0] = m[0];
    t[1] = m[1];
    return 3;
  }
  // t1 = 0, t0 free: Q00 (t0 - m0) = Q01 m1; needs the t1 gradient >= 0.
  const double a = m[0] + Q[2] * m[1] / Q[0];
  if (a >= 0.0 && Q[1] * (a - m[0]) - Q[3] * m[1] >= 0.0) {
    t[0] = a;
    t[1] = 0.0;
    return 1;
  }
  const double b = m[1] + Q[1] * m[0] / Q[3];
  if (b >= 0.0 && Q[2] * (b - m[1]) - Q[0] * m[0] >= 0.0) {
    t[0] = 0.0;
    t[1] = b;
    return 2;
  }
  t[0] = 0.0;
  t[1] = 0.0;
  return 0;
}

template <int N>
inline constexpr auto closed_form = N == 2 ? &closed_form_n2 : &closed_form_n1;

}  // namespace vorta::bench
