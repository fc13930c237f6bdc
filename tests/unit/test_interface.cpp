// The re-entrant interface: the bits of the records' solve, from any number
// of threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/instance.h"
#include "tests/support/problems.h"
#include "tests/support/threads.h"
#include "vorta/vorta.hpp"

namespace {

using vorta::testing::Instance;
using vorta::testing::SplitMix;

using vorta::testing::same_bits;

template <int N>
bool same_result(const vorta::Result<N>& a, const vorta::Result<N>& b) {
  bool same = a.steps == b.steps && a.converged == b.converged && same_bits(a.gap, b.gap) &&
              same_bits(a.optval, b.optval);
  for (int i = 0; i < N; ++i) same = same && same_bits(a.t[i], b.t[i]) && same_bits(a.z[i], b.z[i]);
  return same;
}

// Well and nearly singular problems, with settings that take every path:
// plain and better starts, refinement counts, iteration limits.
template <int N>
struct Corpus {
  std::vector<vorta::Problem<N>> problems;
  std::vector<vorta::Settings> settings;
};

template <int N>
Corpus<N> corpus(int count) {
  SplitMix rng(808 + N);
  Corpus<N> c;
  for (int k = 0; k < count; ++k) {
    const auto p = vorta::testing::random_problem<N>(rng, k % 2 == 0 ? 0.05 : 1e-6);
    vorta::Problem<N> q;
    std::copy(p.Q.begin(), p.Q.end(), q.Q);
    std::copy(p.m.begin(), p.m.end(), q.m);
    c.problems.push_back(q);
    vorta::Settings s;
    s.better_start = k % 3 != 0;
    s.refine_steps = k % 4;
    s.max_iters = k % 5 == 0 ? 2 : 25;
    s.eps = k % 7 == 0 ? 1e-10 : 1e-4;
    if (k % 11 == 0) s.z_init = 1e-3;
    c.settings.push_back(s);
  }
  return c;
}

template <class I>
class Interface : public ::testing::Test {};
using Sizes = ::testing::Types<Instance<2>, Instance<1>>;
TYPED_TEST_SUITE(Interface, Sizes);

// What the records' silent solve leaves, read as a result: optval is the
// objective at t, evaluated where the records' solve did not.
TYPED_TEST(Interface, GivesTheBitsOfTheRecordsSolve) {
  using I = TypeParam;
  constexpr int N = I::n;
  const Corpus<N> c = corpus<N>(400);
  for (std::size_t k = 0; k < c.problems.size(); ++k) {
    const vorta::Settings& s = c.settings[k];
    I::set_defaults();
    I::settings().verbose = 0;
    I::settings().better_start = s.better_start;
    I::settings().refine_steps = s.refine_steps;
    I::settings().max_iters = s.max_iters;
    I::settings().eps = s.eps;
    I::settings().z_init = s.z_init;
    std::memcpy(I::params().Q, c.problems[k].Q, sizeof I::params().Q);
    std::memcpy(I::params().m, c.problems[k].m, sizeof I::params().m);
    const int steps = I::solve();
    const vorta::Result<N> r = vorta::solve<N>(c.problems[k], s);
    ASSERT_EQ(r.steps, steps) << "problem " << k;
    ASSERT_EQ(r.converged, I::work().converged) << "problem " << k;
    for (int i = 0; i < N; ++i) {
      ASSERT_TRUE(same_bits(r.t[i], I::t()[i])) << "problem " << k;
      ASSERT_TRUE(same_bits(r.z[i], I::work().iterate[2 * N + i])) << "problem " << k;
    }
    ASSERT_TRUE(same_bits(r.gap, I::work().gap)) << "problem " << k;
    ASSERT_TRUE(same_bits(r.optval, I::eval_objv())) << "problem " << k;
  }
}

TYPED_TEST(Interface, EightThreadsAtOnceGetTheSequentialBits) {
  constexpr int N = TypeParam::n;
  const Corpus<N> c = corpus<N>(2000);
  std::vector<vorta::Result<N>> expected;
  for (std::size_t k = 0; k < c.problems.size(); ++k) {
    expected.push_back(vorta::solve<N>(c.problems[k], c.settings[k]));
  }
  constexpr int threads = 8;
  std::vector<std::vector<vorta::Result<N>>> got(threads);
  // Each thread starts at a different problem, so that different problems
  // are in flight at once.
  vorta::testing::run_threads(threads, [&](int j) {
    const std::size_t count = c.problems.size();
    got[j].resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = (i + j * count / threads) % count;
      got[j][k] = vorta::solve<N>(c.problems[k], c.settings[k]);
    }
  });
  for (int j = 0; j < threads; ++j) {
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_TRUE(same_result(got[j][k], expected[k])) << "thread " << j << ", problem " << k;
    }
  }
}

}  // namespace
