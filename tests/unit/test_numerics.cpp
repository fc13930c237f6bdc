// What converged promises and how close the exact method comes, on seeded
// families of problems against a reference of our own in wider precision
// (enumeration of the active sets in __float128, or long double where the
// compiler has no such type): no converged answer lies more than 2 eps above
// the optimum, and the exact method stays within its bound per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/problems.h"
#include "vorta/vorta.h"
#include "vorta/vorta.hpp"

namespace {

#if defined(__SIZEOF_FLOAT128__)
using wide = __float128;
#else
using wide = long double;
#endif

using vorta::testing::SplitMix;

wide wabs(wide x) { return x < 0 ? -x : x; }

template <int N>
struct Case {
  double Q[N * N];
  double m[N];
};

// The symmetric part S = [a b; b c] (n = 1: a), exactly.
template <int N>
struct Wide {
  wide a, b, c;
  explicit Wide(const Case<N>& p) {
    a = p.Q[0];
    b = N == 2 ? (wide(p.Q[1]) + wide(p.Q[N == 2 ? 2 : 0])) / 2 : 0;
    c = N == 2 ? wide(p.Q[N * N - 1]) : 0;
  }
};

template <int N>
wide objective(const Case<N>& p, const wide* t) {
  const Wide<N> s(p);
  const wide d0 = t[0] - wide(p.m[0]);
  if constexpr (N == 1) return s.a * d0 * d0;
  const wide d1 = t[N - 1] - wide(p.m[N - 1]);
  return s.a * d0 * d0 + 2 * s.b * d0 * d1 + s.c * d1 * d1;
}

template <int N>
bool positive_definite(const Case<N>& p) {
  const Wide<N> s(p);
  for (double v : p.Q) {
    if (!std::isfinite(v)) return false;
  }
  if constexpr (N == 1) return s.a > 0;
  return s.a > 0 && s.a * s.c - s.b * s.b > 0;  // the products are exact
}

// The minimiser: the best feasible stationary point of each active set.
template <int N>
struct Reference {
  wide t[N];
  wide f;
};

template <int N>
Reference<N> reference(const Case<N>& p) {
  const Wide<N> s(p);
  Reference<N> best{};
  best.f = objective(p, best.t);
  auto consider = [&](const wide* t) {
    for (int i = 0; i < N; ++i) {
      if (t[i] < 0) return;
    }
    const wide f = objective(p, t);
    if (f < best.f) {
      for (int i = 0; i < N; ++i) best.t[i] = t[i];
      best.f = f;
    }
  };
  wide t[N];
  for (int i = 0; i < N; ++i) t[i] = p.m[i];
  consider(t);
  if constexpr (N == 2) {
    const wide u[2] = {wide(p.m[0]) + s.b / s.a * wide(p.m[1]), 0};
    consider(u);
    const wide v[2] = {0, wide(p.m[1]) + s.b / s.c * wide(p.m[0])};
    consider(v);
  }
  return best;
}

// ---- the families -------------------------------------------------------------

enum class Kind { well, condition, m_scale, zero_m, near_boundary, nearly_singular, coupling };

struct Family {
  const char* name;
  Kind kind;
  double value;  // the condition number, the scale of m, ...
  bool n1;       // also for n = 1
};

const Family families[] = {
    {"well", Kind::well, 0, true},
    {"condition 1e2", Kind::condition, 1e2, true},
    {"condition 1e6", Kind::condition, 1e6, true},
    {"condition 1e10", Kind::condition, 1e10, true},
    {"condition 1e14", Kind::condition, 1e14, true},
    {"m scale 1e-8", Kind::m_scale, 1e-8, true},
    {"m scale 1", Kind::m_scale, 1, true},
    {"m scale 1e8", Kind::m_scale, 1e8, true},
    {"m with zeros", Kind::zero_m, 0, true},
    {"just inside/outside", Kind::near_boundary, 1e-9, true},
    {"nearly singular", Kind::nearly_singular, 1e-12, true},
    {"strong coupling", Kind::coupling, 0, false},
};

// n = 2: Q = R diag(1, 1/k) R' for the conditions (n = 1: curvature 1/k),
// A'A + 0.05 I otherwise, aa' + r I when nearly singular, unit diagonal with
// correlation +-(1 - 1e-3..1e-6) scaled by a random diagonal when coupled.
template <int N>
Case<N> make(const Family& f, SplitMix& rng) {
  const auto base = vorta::testing::random_problem<N>(rng, 0.05);
  Case<N> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = base.Q[i];
  for (int i = 0; i < N; ++i) p.m[i] = base.m[i];
  switch (f.kind) {
    case Kind::well:
      break;
    case Kind::condition:
      if constexpr (N == 1) {
        p.Q[0] = 1.0 / f.value;
      } else {
        const double u = rng.normal(), v = rng.normal();
        const double r = std::sqrt(u * u + v * v);
        const double c = u / r, s = v / r, small = 1.0 / f.value;
        p.Q[0] = c * c + small * (s * s);
        p.Q[1] = p.Q[2] = c * s - small * (c * s);
        p.Q[3] = s * s + small * (c * c);
      }
      break;
    case Kind::m_scale:
      for (double& v : p.m) v *= f.value;
      break;
    case Kind::zero_m: {
      const std::uint64_t which = rng.next() % (N == 2 ? 3 : 1);
      for (int i = 0; i < N; ++i) {
        if (N == 1 || which == 2 || which == static_cast<std::uint64_t>(i)) p.m[i] = 0.0;
      }
      break;
    }
    case Kind::near_boundary: {
      const int i = static_cast<int>(rng.next() % N);
      p.m[i] = (rng.uniform() < 0.5 ? -f.value : f.value) * rng.uniform();
      break;
    }
    case Kind::nearly_singular:
      if constexpr (N == 1) {
        p.Q[0] = f.value * (0.5 + rng.uniform());
      } else {
        const double a0 = rng.normal(), a1 = rng.normal();
        p.Q[0] = a0 * a0 + f.value;
        p.Q[1] = p.Q[2] = a0 * a1;
        p.Q[3] = a1 * a1 + f.value;
      }
      break;
    case Kind::coupling:
      if constexpr (N == 2) {
        const double d0 = 0.1 + rng.uniform(), d1 = 0.1 + rng.uniform();
        const double rho = (rng.uniform() < 0.5 ? -1.0 : 1.0) * (1.0 - std::pow(10.0, -3.0 - 3.0 * rng.uniform()));
        p.Q[0] = d0 * d0;
        p.Q[1] = p.Q[2] = rho * d0 * d1;
        p.Q[3] = d1 * d1;
      }
      break;
  }
  return p;
}

template <int N>
vorta::Problem<N> problem_of(const Case<N>& c) {
  vorta::Problem<N> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = c.Q[i];
  for (int i = 0; i < N; ++i) p.m[i] = c.m[i];
  return p;
}

constexpr int per_family = 3000;

// ---- the certificate -------------------------------------------------------------

struct Counts {
  long stopped = 0;      // the stopping test passed
  long flips = 0;        // ... but the answer is not certified
  long false_alarms = 0; // flipped, though within eps of the optimum
  long misses = 0;       // converged, yet more than 2 eps above the optimum
};

// The stopping test passed: before steps reached the limit, or at it (then
// one more allowed iteration does not change the count).
template <int N>
bool stopping_test_passed(const vorta::Problem<N>& p, vorta::Settings s, const vorta::Result<N>& r) {
  if (r.steps < s.max_iters) return true;
  s.max_iters += 1;
  return vorta::solve<N>(p, s).steps == r.steps;
}

template <int N>
Counts certificate_counts(const Family& f, double eps, int better_start) {
  SplitMix rng(0x5eed0000u + static_cast<unsigned>(&f - families) * 17u + N);
  vorta::Settings s;
  s.eps = eps;
  s.better_start = better_start;
  Counts c;
  for (int k = 0; k < per_family; ++k) {
    const Case<N> problem = make<N>(f, rng);
    const vorta::Problem<N> p = problem_of(problem);
    const vorta::Result<N> r = vorta::solve<N>(p, s);
    if (!stopping_test_passed(p, s, r)) {
      EXPECT_EQ(r.converged, 0);
      continue;
    }
    ++c.stopped;
    const Reference<N> best = reference(problem);
    wide t[N];
    for (int i = 0; i < N; ++i) t[i] = r.t[i];
    const wide excess = objective(problem, t) - best.f;
    if (r.converged == 1) {
      if (excess > 2 * eps) {
        ++c.misses;
        ADD_FAILURE() << f.name << ", n = " << N << ", eps " << eps << ", problem " << k
                      << ": converged " << static_cast<double>(excess / eps) << " eps above";
      }
    } else {
      ++c.flips;
      if (excess <= eps) ++c.false_alarms;
    }
  }
  return c;
}

TEST(Certificate, NoConvergedAnswerIsMoreThanTwoEpsAboveTheOptimum) {
  std::printf("%-22s %2s %6s %5s %8s %7s %12s\n", "family", "n", "eps", "start", "stopped", "flips",
              "false alarms");
  for (const Family& f : families) {
    for (int n : {2, 1}) {
      if (n == 1 && !f.n1) continue;
      for (double eps : {1e-4, 1e-8}) {
        for (int better : {1, 0}) {
          const Counts c = n == 2 ? certificate_counts<2>(f, eps, better)
                                  : certificate_counts<1>(f, eps, better);
          std::printf("%-22s %2d %6.0e %5s %8ld %7ld %12ld\n", f.name, n, eps,
                      better ? "better" : "plain", c.stopped, c.flips, c.false_alarms);
          EXPECT_EQ(c.misses, 0) << f.name;
          if (f.kind == Kind::well) {
            EXPECT_EQ(c.false_alarms, 0) << f.name << ", n = " << n;
          }
        }
      }
    }
  }
}

// The worst answers: the stopping test passes far from the minimiser.
TEST(Certificate, AnswersThatStopFarFromTheMinimiserAreNotConverged) {
  {
    vorta::Problem<1> p{{0x1.492030840c931p-8}, {0x1.125efc3df0368p-4}};
    vorta::Settings s;
    s.eps = 1e-8;
    const auto r = vorta::solve<1>(p, s);
    EXPECT_EQ(r.steps, 3);
    EXPECT_LT(r.t[0], 0.01);  // the minimiser is 0.067
    EXPECT_EQ(r.converged, 0);
  }
  {
    vorta::Problem<2> p{{0x1.12e01795b39cp-26, -0x1.087087ae6dd54p-13, -0x1.087087ae6dd54p-13,
                         0x1.ffffff776bdb3p-1},
                        {0x1.177ef7ce4a56cp-4, 0x1.1a58459eaabe8p-6}};
    // Far from the minimiser (0.0682, 0.0172), but along a flat direction:
    // the objective is 2.1e-5 above the minimum 0, within the default eps,
    // and not within 1e-8.
    const auto r = vorta::solve<2>(p, vorta::Settings{});
    EXPECT_LT(r.steps, 25);
    EXPECT_GT(r.t[0], 400.0);
    EXPECT_NEAR(r.optval, 2.06e-5, 1e-7);
    EXPECT_EQ(r.converged, 1);
    vorta::Settings tight;
    tight.eps = 1e-8;
    const auto t = vorta::solve<2>(p, tight);
    EXPECT_TRUE(t.converged == 0 || t.optval <= 2e-8) << t.optval;
  }
  {
    // One plain step from s_init 1e-10 lands near t = 0 with a tiny gap.
    vorta::Problem<2> p{{2, .5, .5, 1}, {1, -1}};
    vorta::Settings s;
    s.better_start = 0;
    s.s_init = 1e-10;
    const auto r = vorta::solve<2>(p, s);
    EXPECT_EQ(r.steps, 1);
    EXPECT_NEAR(r.optval, 2.0, 1e-6);  // the minimum is 0.875
    EXPECT_EQ(r.converged, 0);
    vorta_settings c;
    vorta_default_settings(&c);
    c.better_start = 0;
    c.s_init = 1e-10;
    double t[2];
    vorta_status st;
    ASSERT_EQ(vorta_solve(2, p.Q, p.m, &c, t, nullptr, &st), VORTA_OK);
    EXPECT_EQ(st.converged, 0);
  }
}

// ---- the exact method ------------------------------------------------------------

// Error of t in units of 2^-52 of max(|t*|, |m|), and of optval in units of
// 2^-52 of the minimum, per family: measured, with about twice the room. t
// is within a few roundings of the minimiser everywhere; optval too, but
// where t = 0 is the minimiser of an ill-conditioned Q, m'Sm is the sum of
// a(m0 + (b/a)m1)^2 and (det/a)m1^2, and the first term carries the
// rounding of its cancelling sum (up to the condition number times 1e-16).
struct Bound {
  const char* family;
  double t_ulps;
  double optval_ulps;  // of the minimum
};
const Bound bounds[] = {
    {"well", 4, 8},
    {"condition 1e2", 4, 16},
    {"condition 1e6", 4, 1024},
    {"condition 1e10", 4, 1024},
    {"condition 1e14", 4, 32768},
    {"m scale 1e-8", 4, 8},
    {"m scale 1", 4, 8},
    {"m scale 1e8", 4, 8},
    {"m with zeros", 4, 8},
    {"just inside/outside", 4, 8},
    {"nearly singular", 4, 2048},
    {"strong coupling", 4, 256},
};

template <int N>
void exact_errors(const Family& f, double& t_worst, double& optval_worst) {
  SplitMix rng(0xe8ac7000u + static_cast<unsigned>(&f - families) * 31u + N);
  vorta::Settings s;
  s.method = vorta::method_exact;
  t_worst = optval_worst = 0;
  for (int k = 0; k < per_family; ++k) {
    const Case<N> problem = make<N>(f, rng);
    const auto r = vorta::solve<N>(problem_of(problem), s);
    SCOPED_TRACE(std::string(f.name) + ", n = " + std::to_string(N) + ", problem " + std::to_string(k));
    ASSERT_EQ(r.converged, positive_definite(problem) ? 1 : 0);
    if (r.converged == 0) continue;
    EXPECT_EQ(r.steps, 0);
    EXPECT_EQ(r.gap, 0.0);
    const Reference<N> best = reference(problem);
    wide scale = 0, err = 0;
    wide t[N];
    for (int i = 0; i < N; ++i) {
      EXPECT_GE(r.t[i], 0.0);
      EXPECT_GE(r.z[i], 0.0);
      EXPECT_EQ(r.t[i] * r.z[i], 0.0);
      t[i] = r.t[i];
      scale = std::max(scale, std::max(wabs(best.t[i]), wabs(wide(problem.m[i]))));
      err = std::max(err, wabs(t[i] - best.t[i]));
    }
    if (scale > 0) {
      t_worst = std::max(t_worst, static_cast<double>(err / scale) * 0x1p52);
    }
    // optval is the minimum itself, not the objective at the rounded t
    // (which exceeds it by e'Se for the rounding e of t).
    const wide f_err = wabs(wide(r.optval) - best.f);
    if (best.f > 0) {
      optval_worst = std::max(optval_worst, static_cast<double>(f_err / best.f) * 0x1p52);
    } else {
      EXPECT_EQ(r.optval, 0.0);
    }
  }
}

TEST(Exact, EveryFamilyWithinItsBound) {
  std::printf("%-22s %2s %12s %17s\n", "family", "n", "t error ulps", "optval error ulps");
  for (const Family& f : families) {
    const Bound* b = nullptr;
    for (const Bound& x : bounds) {
      if (std::string(x.family) == f.name) b = &x;
    }
    ASSERT_NE(b, nullptr) << f.name;
    for (int n : {2, 1}) {
      if (n == 1 && !f.n1) continue;
      double t_err, f_err;
      if (n == 2) {
        exact_errors<2>(f, t_err, f_err);
      } else {
        exact_errors<1>(f, t_err, f_err);
      }
      std::printf("%-22s %2d %12.2f %17.2f\n", f.name, n, t_err, f_err);
      EXPECT_LE(t_err, b->t_ulps) << f.name << ", n = " << n;
      EXPECT_LE(f_err, b->optval_ulps) << f.name << ", n = " << n;
    }
  }
}

// What each kind of input gives: a minimiser with converged 1 only for a
// positive definite symmetric part and finite data; NaN otherwise. The
// interior-point method never certifies these either.
TEST(Exact, InputsWithoutAUniqueMinimiserGiveNaNAndNotConverged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* label;
    Case<2> p;
    int converged;
    double t0, t1;  // when converged
  };
  const Row rows[] = {
      {"positive definite", {{2, .5, .5, 1}, {1, -1}}, 1, 0.75, 0},
      {"not symmetric: its symmetric part", {{2, 0, 1, 1}, {1, -1}}, 1, 0.75, 0},
      {"the cycling example", {{0.66324199300541309, -1.9695470446183232, -1.9695470446183232,
                                10.682704475259214},
                               {-2.7589050933209713, -0.7389458059765297}},
       1, 0, 0},
      {"tiny m", {{2, .5, .5, 1}, {-1e-300, 0}}, 1, 0, 0},
      {"zero", {{0, 0, 0, 0}, {1, 1}}, 0, 0, 0},
      {"semidefinite", {{1, 1, 1, 1}, {1, -2}}, 0, 0, 0},
      {"indefinite", {{1, 2, 2, 1}, {1, 1}}, 0, 0, 0},
      {"negative definite", {{-1, 0, 0, -1}, {1, 1}}, 0, 0, 0},
      {"NaN in Q", {{1, nan, nan, 1}, {1, 1}}, 0, 0, 0},
      {"Inf in Q", {{inf, 0, 0, 1}, {1, 1}}, 0, 0, 0},
      {"NaN in m", {{1, 0, 0, 1}, {nan, 1}}, 0, 0, 0},
      {"-Inf in m", {{1, 0, 0, 1}, {-inf, 1}}, 0, 0, 0},
      {"products beyond the range", {{1e200, 0, 0, 1e200}, {1, 1}}, 0, 0, 0},
  };
  vorta::Settings exact;
  exact.method = vorta::method_exact;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto r = vorta::solve<2>(problem_of(row.p), exact);
    EXPECT_EQ(r.converged, row.converged);
    EXPECT_EQ(r.steps, 0);
    if (row.converged == 1) {
      EXPECT_EQ(r.t[0], row.t0);
      EXPECT_EQ(r.t[1], row.t1);
      EXPECT_EQ(r.gap, 0.0);
    } else {
      for (double v : {r.t[0], r.t[1], r.z[0], r.z[1], r.optval, r.gap}) EXPECT_TRUE(std::isnan(v));
      EXPECT_EQ(vorta::solve<2>(problem_of(row.p), vorta::Settings{}).converged, 0);
    }
  }
  vorta::Settings unknown;
  unknown.method = 7;
  EXPECT_THROW(vorta::solve<2>(problem_of(rows[0].p), unknown), vorta::Error);
  vorta_settings c;
  vorta_default_settings(&c);
  EXPECT_EQ(c.method, VORTA_METHOD_IPM);
  c.method = 7;
  double t[2] = {-3, -3};
  EXPECT_EQ(vorta_solve(2, rows[0].p.Q, rows[0].p.m, &c, t, nullptr, nullptr), VORTA_ERROR_SETTINGS);
  EXPECT_EQ(t[0], -3);
  c.method = VORTA_METHOD_EXACT;
  vorta_status st;
  ASSERT_EQ(vorta_solve(2, rows[0].p.Q, rows[0].p.m, &c, t, nullptr, &st), VORTA_OK);
  EXPECT_EQ(t[0], 0.75);
  EXPECT_EQ(st.converged, 1);
}

}  // namespace
