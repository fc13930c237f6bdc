// Whole solves from C++: answers against the active-set reference, the stopping
// rule, what a solve leaves behind, its console output and its allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/instance.h"
#include "console/console.h"
#include "tests/support/count_allocations.h"
#include "tests/support/problems.h"

namespace {

using vorta::testing::allocations;
using vorta::testing::exact_minimiser;
using vorta::testing::Problem;
using vorta::testing::random_problem;
using vorta::testing::SplitMix;

std::string console;
void capture(const char* text, std::size_t length) { console.append(text, length); }

struct CaptureConsole {
  CaptureConsole() {
    console.clear();
    vorta::console::set_sink(capture);
  }
  ~CaptureConsole() { vorta::console::set_sink(nullptr); }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using vorta::testing::Instance;

template <class I>
void load(const Problem<I::n>& p) {
  std::memcpy(I::params().Q, p.Q.data(), sizeof I::params().Q);
  std::memcpy(I::params().m, p.m.data(), sizeof I::params().m);
}

template <class I>
class Corpus : public ::testing::Test {};
using Sizes = ::testing::Types<Instance<2>, Instance<1>>;
TYPED_TEST_SUITE(Corpus, Sizes);

// At the default eps the gap bounds how far the objective can be from the
// optimum; at eps 1e-10 the point itself must match the reference closely.
TYPED_TEST(Corpus, ConvergesToTheActiveSetMinimiser) {
  using I = TypeParam;
  struct Tolerance {
    double eps, t_error;
  };
  for (const Tolerance tol : {Tolerance{1e-4, 5e-2}, Tolerance{1e-10, 1e-6}}) {
    SplitMix rng(20261222 + I::n);
    double worst = 0.0;
    for (int k = 0; k < 2000; ++k) {
      const Problem<I::n> p = random_problem<I::n>(rng);
      I::set_defaults();
      I::settings().verbose = 0;
      I::settings().eps = tol.eps;
      load<I>(p);
      const int steps = I::solve();
      ASSERT_EQ(I::work().converged, 1) << "problem " << k;
      ASSERT_GE(steps, 1);
      ASSERT_LE(steps, 25);
      const auto exact = exact_minimiser(p);
      const double f_exact = vorta::testing::objective(p, exact.data());
      const double f = vorta::testing::objective(p, I::t());
      for (int i = 0; i < I::n; ++i) {
        ASSERT_GE(I::t()[i], -1e-6) << "problem " << k;
        worst = std::max(worst, std::fabs(I::t()[i] - exact[i]));
      }
      // optval is the standard-form objective, the same function of t.
      ASSERT_NEAR(I::work().optval, f, 1e-9 * (1.0 + std::fabs(f))) << "problem " << k;
      // Suboptimality: the gap, plus what the primal residual allows.
      ASSERT_LE(f - f_exact, 10.0 * tol.eps + 1e-6 * (1.0 + std::fabs(f_exact)))
          << "problem " << k;
      ASSERT_LT(I::work().gap, tol.eps);
    }
    EXPECT_LT(worst, tol.t_error) << "eps " << tol.eps;
  }
}

// Every field a solve reads is written earlier in that solve: garbage left in
// the work record must not change a single bit of the result.
TYPED_TEST(Corpus, EverySolveStartsAfresh) {
  using I = TypeParam;
  SplitMix rng(7);
  for (int k = 0; k < 50; ++k) {
    const Problem<I::n> p = random_problem<I::n>(rng);
    for (int better : {1, 0}) {
      I::set_defaults();
      I::settings().verbose = 0;
      I::settings().better_start = better;
      load<I>(p);
      const int steps = I::solve();
      std::vector<double> first(I::t(), I::t() + I::n);
      const double gap = I::work().gap;
      const double optval = I::work().optval;

      auto& w = I::work();
      double* begin = reinterpret_cast<double*>(&w);
      const std::size_t doubles_before_views = offsetof(std::remove_reference_t<decltype(w)>, s);
      for (std::size_t i = 0; i < doubles_before_views / sizeof(double); ++i) {
        begin[i] = std::numeric_limits<double>::quiet_NaN();
      }
      std::fill(std::begin(w.dir_aff), std::end(w.inv_d), std::numeric_limits<double>::quiet_NaN());
      w.zz_diag = w.objv_const = std::numeric_limits<double>::quiet_NaN();

      ASSERT_EQ(I::solve(), steps);
      ASSERT_EQ(std::memcmp(first.data(), I::t(), sizeof(double) * I::n), 0) << "problem " << k;
      ASSERT_EQ(std::memcmp(&gap, &w.gap, sizeof gap), 0);
      ASSERT_EQ(std::memcmp(&optval, &w.optval, sizeof optval), 0);
    }
  }
}

// Results are fixed to the last bit: a digest of a seeded corpus guards every
// change to how the arithmetic is reached.
TYPED_TEST(Corpus, ResultsAreBitForBitStable) {
  using I = TypeParam;
  SplitMix rng(99);
  std::uint64_t digest = 1469598103934665603ULL;
  auto mix = [&digest](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    digest = (digest ^ bits) * 1099511628211ULL;
  };
  for (int k = 0; k < 500; ++k) {
    const Problem<I::n> p = random_problem<I::n>(rng, k % 2 == 0 ? 0.05 : 1e-6);
    I::set_defaults();
    I::settings().verbose = 0;
    I::settings().better_start = k % 3 != 0;
    I::settings().refine_steps = k % 4;
    load<I>(p);
    mix(I::solve());
    for (int i = 0; i < I::n; ++i) mix(I::t()[i]);
    mix(I::work().gap);
    mix(I::work().optval);
    mix(I::work().converged);
  }
  const std::uint64_t expected = I::n == 2 ? 0xc4401c543757a900ULL : 0x084dc7d7ed2680aeULL;
  EXPECT_EQ(digest, expected) << std::hex << "digest 0x" << digest;
}

// A silent solve keeps its working vectors in locals, one that may print keeps
// them in the records; both must leave the same bits behind. debug 1 with
// verbose 0 takes the printing path without refreshing optval per iteration.
TYPED_TEST(Corpus, SilentAndPrintingSolvesAgreeBitForBit) {
  using I = TypeParam;
  struct Outcome {
    int steps;
    double iterate[3 * I::n];
    double gap, optval, ineq, eq;
    int converged;
  };
  auto run = [](int debug) {
    I::settings().debug = debug;
    Outcome o;
    o.steps = I::solve();
    const auto& w = I::work();
    std::memcpy(o.iterate, w.iterate, sizeof o.iterate);
    o.gap = w.gap;
    o.optval = w.optval;
    o.ineq = w.ineq_resid_squared;
    o.eq = w.eq_resid_squared;
    o.converged = w.converged;
    return o;
  };
  const auto same = vorta::testing::identical_bits;
  SplitMix rng(41);
  CaptureConsole discard;
  for (int k = 0; k < 300; ++k) {
    const Problem<I::n> p = random_problem<I::n>(rng, k % 2 == 0 ? 0.05 : 1e-6);
    I::set_defaults();
    I::settings().verbose = 0;
    I::settings().better_start = k % 3 != 0;
    I::settings().refine_steps = k % 4;
    I::settings().max_iters = k % 5 == 0 ? 2 : 25;
    I::settings().eps = k % 7 == 0 ? 1e-10 : 1e-4;
    load<I>(p);
    const Outcome quiet = run(0);
    const Outcome loud = run(1);
    ASSERT_EQ(quiet.steps, loud.steps) << "problem " << k;
    ASSERT_EQ(quiet.converged, loud.converged) << "problem " << k;
    for (int j = 0; j < 3 * I::n; ++j) {
      ASSERT_TRUE(same(quiet.iterate[j], loud.iterate[j])) << "problem " << k << ", entry " << j;
    }
    ASSERT_TRUE(same(quiet.gap, loud.gap) && same(quiet.optval, loud.optval) &&
                same(quiet.ineq, loud.ineq) && same(quiet.eq, loud.eq))
        << "problem " << k;
  }
}

TYPED_TEST(Corpus, SolveDoesNotAllocate) {
  using I = TypeParam;
  SplitMix rng(3);
  const Problem<I::n> p = random_problem<I::n>(rng);
  I::set_defaults();
  I::settings().verbose = 0;
  load<I>(p);
  const long before = allocations.load();
  I::solve();
  EXPECT_EQ(allocations.load(), before);
}

class Stopping : public ::testing::Test {
 protected:
  void SetUp() override {
    vorta::n2::set_defaults();
    vorta::n2::settings.verbose = 0;
    const double Q[] = {2.0, 0.5, 0.5, 1.0};
    const double m[] = {1.0, -1.0};
    std::memcpy(vorta::n2::params.Q, Q, sizeof Q);
    std::memcpy(vorta::n2::params.m, m, sizeof m);
  }
};

TEST_F(Stopping, IterationLimitAtOrBelowZeroOnlyPlacesTheStart) {
  for (int limit : {0, -3}) {
    vorta::n2::settings.max_iters = limit;
    vorta::n2::settings.better_start = 0;
    vorta::n2::settings.s_init = 2.0;
    vorta::n2::settings.z_init = 3.0;
    vorta::n2::work.converged = 1;
    EXPECT_EQ(vorta::n2::solve(), 0);
    EXPECT_EQ(vorta::n2::work.converged, 0);
    const double* it = vorta::n2::work.iterate;
    EXPECT_EQ(std::vector<double>(it, it + 6), (std::vector<double>{0, 0, 2, 2, 3, 3}));
  }
}

TEST_F(Stopping, UnreachableGapRunsToTheLimit) {
  for (double eps : {0.0, -1.0}) {
    vorta::n2::settings.eps = eps;
    EXPECT_EQ(vorta::n2::solve(), 25);
    EXPECT_EQ(vorta::n2::work.converged, 0);
  }
}

// From a start outside s >= 0, z >= 0 the gap goes negative; such a point
// must not be reported as a solution of t >= 0.
TEST_F(Stopping, NeverConvergesOutsideTheCone) {
  vorta::n2::settings.better_start = 0;
  vorta::n2::settings.s_init = -1.0;
  vorta::n2::settings.z_init = -1.0;
  // Without the cone test this start "converged" after one step at gap -0.776
  // with t = (0.379, -0.733).
  EXPECT_EQ(vorta::n2::solve(), 25);
  EXPECT_EQ(vorta::n2::work.converged, 0);
}

TEST_F(Stopping, OptvalIsKeptWhenASilentSolveHitsTheLimit) {
  vorta::n2::solve();
  const double previous = vorta::n2::work.optval;
  vorta::n2::params.m[0] = 4.0;
  vorta::n2::settings.max_iters = 1;
  vorta::n2::settings.eps = 0.0;
  vorta::n2::solve();
  EXPECT_EQ(vorta::n2::work.optval, previous);
  vorta::n2::settings.verbose = 1;
  CaptureConsole quiet;
  vorta::n2::solve();
  EXPECT_NE(vorta::n2::work.optval, previous);
}

// The diagnostics interleave in call order: factor, then per system the solve
// line and the refinement reports, and last the progress line.
TEST(Console, DiagnosticsComeInCallOrder) {
  vorta::n1::set_defaults();
  vorta::n1::settings.max_iters = 1;
  vorta::n1::settings.debug = 1;
  vorta::n1::settings.verbose_refinement = 1;
  vorta::n1::params.Q[0] = 2.0;
  vorta::n1::params.m[0] = 0.5;
  CaptureConsole capture_console;
  ASSERT_EQ(vorta::n1::solve(), 1);
  const char* const expected[] = {
      "iter ",          "Squared Frobenius", "Squared norm", "Squared Frobenius",
      "Squared norm",   "Initial residual",  "Squared norm", "After refinement",
      "Squared norm",   "Initial residual",  "Squared norm", "After refinement",
      "  1   "};
  const std::vector<std::string> got = lines(console);
  ASSERT_EQ(got.size(), std::size(expected)) << console;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rfind(expected[i], 0), 0u) << "line " << i << ": " << got[i];
  }
  EXPECT_EQ(got[0], "iter     objv        gap       |Ax-b|    |Gx+s-h|    step");
}

TEST(Console, RefinementReportsPerStepCount) {
  struct Case {
    int steps, initial_lines, after_lines;
  };
  for (const Case c : {Case{1, 1, 1}, Case{3, 1, 3}, Case{0, 1, 0}, Case{-2, 1, 0}}) {
    vorta::n1::set_defaults();
    vorta::n1::settings.verbose = 0;
    vorta::n1::settings.max_iters = 1;
    vorta::n1::settings.verbose_refinement = 1;
    vorta::n1::settings.refine_steps = c.steps;
    vorta::n1::params.Q[0] = 2.0;
    vorta::n1::params.m[0] = 0.5;
    CaptureConsole capture_console;
    vorta::n1::solve();
    int initial = 0, after = 0;
    for (const std::string& line : lines(console)) {
      initial += line.rfind("Initial residual before refinement has norm squared ", 0) == 0;
      after += line.rfind("After refinement we get squared norm ", 0) == 0;
    }
    // Two refinements per iteration.
    EXPECT_EQ(initial, 2 * c.initial_lines) << "refine_steps " << c.steps;
    EXPECT_EQ(after, 2 * c.after_lines) << "refine_steps " << c.steps;
  }
}

}  // namespace
