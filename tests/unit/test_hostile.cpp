// Numerically hostile problems, for both sizes: whatever the data, a solve
// returns within its iteration limit, never reports convergence at a point
// outside t >= 0 or with the gap at or above eps, and computes the same bits
// whether or not it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/bits.h"
#include "tests/support/instance.h"
#include "tests/support/problems.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using vorta::testing::Instance;
using vorta::testing::same_bits;

struct Problem {
  std::vector<double> Q;  // column-major
  std::vector<double> m;
};

// A hostile problem for each size, and the settings it needs beyond the
// defaults. A plain start below zero forces better_start to 0.
struct Case {
  const char* label;
  Problem n2, n1;
  double kkt_reg = 1e-7;
  double s_init = 1.0, z_init = 1.0;
  bool plain_start_only = false;
  bool never_converges = false;  // a NaN in the data fails every stopping test
  // Curvature far below kkt_reg along a far target: the absolute stopping
  // test passes far from the minimiser, as documented.
  bool beyond_scaling = false;
};

// cond(Q) = 1e12 for n = 2 (eigenvalues 1 and 1e-12 along the diagonals).
constexpr double big = 0.5 * (1 + 1e-12);
constexpr double small = 0.5 * (1 - 1e-12);

std::vector<Case> cases() {
  return {
      {"ill-conditioned, condition 1e12", {{big, small, small, big}, {1.0, -0.5}},
       {{1e-12}, {1.0}}},
      {"ill-conditioned with the minimiser on a bound", {{big, small, small, big}, {-1.0, 2.0}},
       {{1e-12}, {-1.0}}},
      {"Q entries 1e150", {{2e150, 5e149, 5e149, 1e150}, {1.0, -1.0}}, {{1e150}, {1.0}}},
      {"Q entries 1e-150", {{2e-150, 5e-151, 5e-151, 1e-150}, {1.0, -1.0}}, {{1e-150}, {1.0}}},
      {"m entries 1e150", {{2.0, 0.5, 0.5, 1.0}, {1e150, -1e150}}, {{2.0}, {1e150}}},
      {"m entries 1e-150", {{2.0, 0.5, 0.5, 1.0}, {1e-150, -1e-150}}, {{2.0}, {-1e-150}}},
      {"scales 1e150 and 1e-150 mixed", {{1e150, 0.0, 0.0, 1e-150}, {1e-150, 1e150}},
       {{1e-150}, {1e150}}, 1e-7, 1, 1, false, false, true},
      {"indefinite Q", {{1.0, 2.0, 2.0, 1.0}, {1.0, -1.0}}, {{-1.0}, {1.0}}},
      {"negative definite Q", {{-2.0, -0.5, -0.5, -1.0}, {1.0, 2.0}}, {{-2.0}, {-1.0}}},
      {"singular Q, kkt_reg 0", {{1.0, 1.0, 1.0, 1.0}, {1.0, -1.0}}, {{0.0}, {1.0}}, 0.0},
      {"zero Q, kkt_reg 0", {{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0}}, {{0.0}, {-1.0}}, 0.0},
      {"NaN in Q", {{2.0, nan, nan, 1.0}, {1.0, -1.0}}, {{nan}, {1.0}}, 1e-7, 1, 1, false, true},
      {"NaN only below the diagonal of Q", {{2.0, nan, 0.5, 1.0}, {1.0, -1.0}}, {{nan}, {-1.0}},
       1e-7, 1, 1, false, true},
      {"NaN in m", {{2.0, 0.5, 0.5, 1.0}, {nan, 1.0}}, {{2.0}, {nan}}, 1e-7, 1, 1, false, true},
      {"infinity in Q", {{inf, 0.5, 0.5, 1.0}, {1.0, -1.0}}, {{inf}, {1.0}}},
      {"minus infinity in Q", {{2.0, 0.5, 0.5, -inf}, {1.0, 1.0}}, {{-inf}, {1.0}}},
      {"infinity in m", {{2.0, 0.5, 0.5, 1.0}, {inf, -1.0}}, {{2.0}, {inf}}},
      {"minus infinity in m", {{2.0, 0.5, 0.5, 1.0}, {1.0, -inf}}, {{2.0}, {-inf}}},
      {"plain start at zero", {{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}}, {{2.0}, {1.0}}, 1e-7, 0.0, 0.0,
       true},
      {"plain start below zero", {{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}}, {{2.0}, {-1.0}}, 1e-7, -1.0,
       -1.0, true},
      {"plain start with s below zero", {{2.0, 0.5, 0.5, 1.0}, {1.0, 2.0}}, {{2.0}, {1.0}}, 1e-7,
       -1.0, 1.0, true},
      {"plain start with z below zero", {{2.0, 0.5, 0.5, 1.0}, {-1.0, 2.0}}, {{2.0}, {-1.0}},
       1e-7, 1.0, -0.5, true},
      // The gap turns negative while s stays positive: only z < 0 tells.
      {"plain start with z below zero, interior minimiser", {{2.0, 0.5, 0.5, 1.0}, {0.3, 0.2}},
       {{2.0}, {0.3}}, 1e-7, 1.0, -0.5, true},
      {"plain start at minus zero and a tiny negative", {{2.0, 0.5, 0.5, 1.0}, {1.0, -1.0}},
       {{2.0}, {0.5}}, 1e-7, -0.0, -1e-300, true},
      {"plain start below zero, kkt_reg 0", {{1.0, 1.0, 1.0, 1.0}, {1.0, -1.0}}, {{0.0}, {1.0}},
       0.0, -2.0, -3.0, true},
  };
}

struct Tuning {
  const char* label;
  double eps;
  std::int32_t max_iters;
  std::int32_t refine_steps;
};
constexpr Tuning tunings[] = {
    {"defaults", 1e-4, 25, 1}, {"tight", 1e-10, 60, 3}, {"no refinement", 1e-6, 40, 0}};

struct Outcome {
  std::int32_t steps;
  std::int32_t converged;
  double gap;
  std::vector<double> t;
};

std::string discarded;
void discard(const char* text, std::size_t length) { discarded.assign(text, length); }

template <class I>
Outcome run(const Problem& p, const Case& c, const Tuning& tuning, int better_start, bool loud) {
  I::set_defaults();
  I::settings().eps = tuning.eps;
  I::settings().max_iters = tuning.max_iters;
  I::settings().refine_steps = tuning.refine_steps;
  I::settings().kkt_reg = c.kkt_reg;
  I::settings().s_init = c.s_init;
  I::settings().z_init = c.z_init;
  I::settings().better_start = better_start;
  // Loud: every print on, so the printing flavour of the loop runs.
  I::settings().verbose = loud;
  I::settings().verbose_refinement = loud;
  I::settings().debug = loud;
  std::memcpy(I::params().Q, p.Q.data(), sizeof I::params().Q);
  std::memcpy(I::params().m, p.m.data(), sizeof I::params().m);
  vorta::console::set_sink(discard);
  Outcome o;
  o.steps = I::solve();
  vorta::console::set_sink(nullptr);
  o.converged = I::work().converged;
  o.gap = I::work().gap;
  o.t.assign(I::t(), I::t() + I::n);
  return o;
}

// The sign and payload of a NaN are the compiler's to choose (it may swap
// the operands of a sum), so any two NaNs count as the same value.
bool same_outcome(const Outcome& a, const Outcome& b) {
  bool same = a.steps == b.steps && a.converged == b.converged && same_bits(a.gap, b.gap);
  for (std::size_t i = 0; i < a.t.size(); ++i) same = same && same_bits(a.t[i], b.t[i]);
  return same;
}

// Finite data and a positive semidefinite Q: the minimiser is known, and a
// solve that claims convergence must be near its objective.
template <int N>
bool convex(const Problem& p) {
  for (double v : p.Q) {
    if (!std::isfinite(v)) return false;
  }
  for (double v : p.m) {
    if (!std::isfinite(v)) return false;
  }
  if (N == 1) return p.Q[0] >= 0.0;
  return p.Q[1] == p.Q[2] && p.Q[0] >= 0.0 && p.Q[3] >= 0.0 && p.Q[0] * p.Q[3] >= p.Q[1] * p.Q[2];
}

template <int N>
vorta::testing::Problem<N> fixed(const Problem& p) {
  vorta::testing::Problem<N> f;
  std::copy(p.Q.begin(), p.Q.end(), f.Q.begin());
  std::copy(p.m.begin(), p.m.end(), f.m.begin());
  return f;
}

template <class I>
class Hostile : public ::testing::Test {};
using Sizes = ::testing::Types<Instance<2>, Instance<1>>;
TYPED_TEST_SUITE(Hostile, Sizes);

TYPED_TEST(Hostile, SolvesStayBoundedAndNeverClaimAPointOutsideTheConstraints) {
  using I = TypeParam;
  // The stopping test bounds |t - s| by resid_tol (default 1e-6) with s >= 0.
  const double tol = 1e-6 * (1 + 1e-9);
  for (const Case& c : cases()) {
    const Problem& p = I::n == 2 ? c.n2 : c.n1;
    for (const Tuning& tuning : tunings) {
      for (int better_start : {1, 0}) {
        if (c.plain_start_only && better_start) continue;
        SCOPED_TRACE(std::string(c.label) + ", " + tuning.label +
                     (better_start ? ", better start" : ", plain start"));
        const Outcome quiet = run<I>(p, c, tuning, better_start, false);
        EXPECT_GE(quiet.steps, 0);
        EXPECT_LE(quiet.steps, tuning.max_iters);
        ASSERT_TRUE(quiet.converged == 0 || quiet.converged == 1) << quiet.converged;
        if (quiet.converged == 1) {
          EXPECT_LT(quiet.gap, tuning.eps);
          for (int i = 0; i < I::n; ++i) EXPECT_GE(quiet.t[i], -tol) << "t[" << i << "]";
          if (convex<I::n>(p) && !c.beyond_scaling) {
            // The gap bounds the excess objective; rounding in the sums
            // scales with the data.
            const auto f = fixed<I::n>(p);
            const auto best = vorta::testing::exact_minimiser(f);
            const double f_best = vorta::testing::objective(f, best.data());
            const double f_t = vorta::testing::objective(f, quiet.t.data());
            double q = 0.0, m = 0.0;
            for (double v : p.Q) q = std::max(q, std::fabs(v));
            for (double v : p.m) m = std::max(m, std::fabs(v));
            EXPECT_NEAR(f_t, f_best, tuning.eps + 1e-9 * (1.0 + q * m * m))
                << "t = (" << quiet.t[0] << (I::n == 2 ? ", " + std::to_string(quiet.t[1]) : "")
                << ")";
          }
        } else if (quiet.steps < tuning.max_iters) {
          // Stopped by the test at an answer that is not certified.
          EXPECT_LT(quiet.gap, tuning.eps);
        }
        if (c.never_converges) {
          EXPECT_EQ(quiet.converged, 0);
        }
        const Outcome loud = run<I>(p, c, tuning, better_start, true);
        EXPECT_TRUE(same_outcome(quiet, loud)) << "printing changed the result: steps "
                                             << quiet.steps << " / " << loud.steps << ", gap "
                                             << quiet.gap << " / " << loud.gap;
      }
    }
  }
}

}  // namespace
