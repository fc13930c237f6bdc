// The fixed-order kernels on small fixtures where a slip in a slot, a sign or
// an index would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "instances/n1/vorta_n1.h"
#include "instances/n2/vorta_n2.h"
#include "tests/support/bits.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> to_vector(const double* p, int count) { return {p, p + count}; }

using vorta::testing::identical_bits;

using v2 = vorta::n2;
using v1 = vorta::n1;

// Q with rows (1, 3) and (5, 7): Q(0,1) = 3 and Q(1,0) = 5 tell the triangles apart.
void load_nonsymmetric_q() {
  const double Q[] = {1.0, 5.0, 3.0, 7.0};
  std::memcpy(v2::params.Q, Q, sizeof Q);
}

TEST(ProblemOperators, NonSymmetricQIsReadInFullByTheOperators) {
  load_nonsymmetric_q();
  v2::params.m[0] = 1.0;
  v2::params.m[1] = 1.0;
  const double ones[] = {1.0, 1.0};
  double w[2];
  v2::multbyP(w, ones);
  EXPECT_EQ(to_vector(w, 2), (std::vector<double>{8.0, 24.0}));
  v2::fillq();
  EXPECT_EQ(to_vector(v2::work.q, 2), (std::vector<double>{-8.0, -24.0}));
  v2::pre_ops();
  EXPECT_EQ(v2::work.objv_const, 16.0);

  v2::params.m[0] = v2::params.m[1] = 0.0;
  v2::fillq();
  v2::pre_ops();
  EXPECT_EQ(v2::work.q[0], 0.0);
  EXPECT_EQ(v2::work.q[1], 0.0);
  EXPECT_EQ(v2::work.objv_const, 0.0);
}

TEST(ProblemOperators, SizeOne) {
  v1::params.Q[0] = 3.0;
  v1::params.m[0] = -2.0;
  const double v = 5.0;
  double w;
  v1::multbyP(&w, &v);
  EXPECT_EQ(w, 30.0);
  v1::fillq();
  EXPECT_EQ(v1::work.q[0], 12.0);
  v1::pre_ops();
  EXPECT_EQ(v1::work.objv_const, 12.0);
}

// The products with G copy bits (a sign of zero or a NaN must reach the
// right-hand sides as it is), and the empty equality block writes nothing.
TEST(ProblemOperators, InequalityBlocksCopyBitsAndTheEmptyBlockWritesNothing) {
  const double src[] = {kNaN, -0.0};
  for (auto op : {v2::multbymG, v2::multbymGT}) {
    double dst[] = {7.0, 7.0};
    op(dst, src);
    EXPECT_TRUE(identical_bits(dst[0], src[0]) && identical_bits(dst[1], -0.0));
  }
  double untouched[] = {-0.0, kNaN};
  v2::multbymA(untouched, src);
  EXPECT_TRUE(identical_bits(untouched[0], -0.0) && std::isnan(untouched[1]));
}

// At a known point the predictor's right-hand side is
// (-(Px + q) + z, -z, x - s), with P = 2Q read in full and q = -2Qm, whatever
// rhs and scratch held before. x, s and z are written through the views.
TEST(RightHandSide, PredictorAtAKnownPoint) {
  load_nonsymmetric_q();  // Q rows (1, 3) and (5, 7)
  v2::params.m[0] = 1.0;
  v2::params.m[1] = -1.0;
  v2::setup_pointers();
  v2::fillq();
  v2::fillh();
  const double x[] = {2.0, 0.5}, s[] = {3.0, 0.25}, z[] = {-1.5, 4.0};
  for (int i = 0; i < 2; ++i) {
    v2::vars.t[i] = x[i];
    v2::work.s[i] = s[i];
    v2::work.z[i] = z[i];
  }
  for (double& r : v2::work.rhs) r = kNaN;
  for (double& r : v2::work.scratch) r = kNaN;
  v2::fillrhs_aff();
  // x - m = (1, 1.5): P(x - m) = 2 (1 + 4.5, 5 + 10.5) = (11, 31).
  EXPECT_EQ(to_vector(v2::work.rhs, 6),
            (std::vector<double>{-11.0 - 1.5, -31.0 + 4.0, 1.5, -4.0, 2.0 - 3.0, 0.5 - 0.25}));

  v1::params.Q[0] = 3.0;
  v1::params.m[0] = -2.0;
  v1::setup_pointers();
  v1::fillq();
  v1::fillh();
  v1::vars.t[0] = 1.0;
  v1::work.s[0] = 0.5;
  v1::work.z[0] = 2.0;
  for (double& r : v1::work.rhs) r = kNaN;
  v1::fillrhs_aff();
  // P(x - m) = 6 * 3 = 18.
  EXPECT_EQ(to_vector(v1::work.rhs, 3), (std::vector<double>{-18.0 + 2.0, -2.0, 1.0 - 0.5}));
}

// The KKT matrix of the current point, in natural order (x, s, z), built here
// from its blocks: [P 0 -I; 0 W I; -I I zz I] with P = 2Q from the upper
// triangle of Q and W = diag(z_over_s).
std::vector<double> block_kkt(int n, const double* Q, const double* z_over_s, double zz) {
  const int m = 3 * n;
  std::vector<double> K(m * m, 0.0);  // row-major
  auto at = [&](int r, int c) -> double& { return K[r * m + c]; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double upper = Q[std::min(i, j) + n * std::max(i, j)];
      at(i, j) = upper + upper;
    }
    at(i, 2 * n + i) = at(2 * n + i, i) = -1.0;
    at(n + i, n + i) = z_over_s[i];
    at(n + i, 2 * n + i) = at(2 * n + i, n + i) = 1.0;
    at(2 * n + i, 2 * n + i) = zz;
  }
  return K;
}

struct KktCase {
  const char* label;
  std::vector<double> Q;  // column-major
  std::vector<double> z_over_s;
  double zz_diag;
};

// The stored matrix, read back through matrix_multiply on unit vectors, is
// the block matrix, and the unregularised factor solves it.
template <class R>
void expect_kkt_matches_blocks(const KktCase& c) {
  SCOPED_TRACE(c.label);
  constexpr int n = R::n, m = 3 * R::n;
  std::copy(c.Q.begin(), c.Q.end(), R::params.Q);
  std::copy(c.z_over_s.begin(), c.z_over_s.end(), R::work.z_over_s);
  R::work.zz_diag = c.zz_diag;
  R::settings.kkt_reg = 0.0;
  R::settings.debug = 0;
  R::fill_KKT();
  const std::vector<double> K = block_kkt(n, c.Q.data(), c.z_over_s.data(), c.zz_diag);
  for (int j = 0; j < m; ++j) {
    double v[m] = {};
    v[j] = 1.0;
    double w[m];
    R::matrix_multiply(w, v);
    for (int i = 0; i < m; ++i) EXPECT_EQ(w[i], K[i * m + j]) << "row " << i << ", column " << j;
  }

  R::ldl_factor();
  std::vector<std::vector<double>> goals;
  for (int unit = 0; unit < m; ++unit) {
    goals.emplace_back(m, 0.0);
    goals.back()[unit] = 1.0;
  }
  goals.emplace_back();
  for (int i = 0; i < m; ++i) goals.back().push_back(1.0 + i * (i % 2 == 0 ? 1.0 : -0.5));
  for (const std::vector<double>& b : goals) {
    double x[m];
    R::ldl_solve(b.data(), x);
    for (int i = 0; i < m; ++i) {
      double Kx = 0.0;
      for (int j = 0; j < m; ++j) Kx += K[i * m + j] * x[j];
      EXPECT_NEAR(Kx, b[i], 1e-12) << "row " << i;
    }
  }
}

TEST(KktAssembly, IsTheBlockMatrixAndTheFactorSolvesIt) {
  const KktCase n2_cases[] = {
      // Q(0,1) = 3 and Q(1,0) = 5 tell the triangles apart.
      {"nonsymmetric_q", {1.0, 5.0, 3.0, 7.0}, {2.0, 4.0}, 0.0},
      {"coupled_q", {2.0, 0.5, 0.5, 1.0}, {0.5, 3.0}, 0.0},
      {"start_system", {1.0, -2.0, 0.25, 3.0}, {1.0, 1.0}, -1.0},
  };
  for (const KktCase& c : n2_cases) expect_kkt_matches_blocks<v2>(c);
  const KktCase n1_cases[] = {
      {"start_system_n1", {1.5}, {1.0}, -1.0},
      {"predictor_n1", {0.75}, {6.0}, 0.0},
  };
  for (const KktCase& c : n1_cases) expect_kkt_matches_blocks<v1>(c);
}

TEST(Regularisation, PivotsKeepTheirExpectedSign) {
  const double r = 1e-7;
  struct Case {
    double value, plus, minus;
  };
  const Case cases[] = {
      {-3.0, r, -3.0 - r}, {0.0, r, -r}, {-0.0, r, -r}, {2.0, 2.0 + r, -r}, {3.0, 3.0 + r, -r},
      {-2.0, r, -2.0 - r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorta::core::reg_plus(c.value, r), c.plus) << c.value;
    EXPECT_EQ(vorta::core::reg_minus(c.value, r), c.minus) << c.value;
  }
  EXPECT_TRUE(std::isnan(vorta::core::reg_plus(kNaN, r)));
  EXPECT_TRUE(std::isnan(vorta::core::reg_minus(kNaN, r)));
}

TEST(LdlFactor, SizeOneHandFactoredSystem) {
  v1::params.Q[0] = 1.0;
  v1::work.z_over_s[0] = 1.0;
  v1::work.zz_diag = 0.0;
  v1::settings.kkt_reg = 0.0;
  v1::settings.debug = 0;
  v1::fill_KKT();
  v1::ldl_factor();
  EXPECT_EQ(to_vector(v1::work.d, 3), (std::vector<double>{2.0, 1.0, -1.5}));
  EXPECT_EQ(to_vector(v1::work.L, 2), (std::vector<double>{-0.5, 1.0}));
  EXPECT_EQ(v1::check_factorization(), 0.0);

  const double b[] = {1.0, 0.0, 0.0};
  double x[3];
  v1::ldl_solve(b, x);
  const double third = 1.0 / 3.0;
  EXPECT_NEAR(x[0], third, 1e-15);
  EXPECT_NEAR(x[1], third, 1e-15);
  EXPECT_NEAR(x[2], -third, 1e-15);
  EXPECT_LT(v1::check_residual(b, x), 1e-30);
}

TEST(LdlFactor, RegularisationEntersThePivotsOnly) {
  v1::params.Q[0] = 1.0;
  v1::work.z_over_s[0] = 1.0;
  v1::work.zz_diag = 0.0;
  v1::settings.kkt_reg = 1e-3;
  v1::fill_KKT();
  const std::vector<double> assembled = to_vector(v1::work.KKT, 5);
  v1::ldl_factor();
  EXPECT_EQ(to_vector(v1::work.KKT, 5), assembled);
  EXPECT_EQ(v1::work.d[0], 2.0 + 1e-3);
  EXPECT_EQ(v1::work.d[1], 1.0 + 1e-3);
  EXPECT_LT(v1::work.d[2], -1.0);
  EXPECT_EQ(v1::work.inv_d[0], 1.0 / v1::work.d[0]);
  // Every unclamped pivot contributes about r^2 to the diagnostic.
  EXPECT_NEAR(v1::check_factorization(), 3e-6, 1e-7);
}

// The factorization diagnostic against K - L D L' formed in full: every
// stored entry of K, in pivot order, at (row, column) of the pattern below.
struct Slot {
  int row, col;
};
// n = 2, pivots s0 s1 z0 x0 x1 z1 (instances/n2/kernels.h).
constexpr Slot kkt_slots_n2[] = {{0, 0}, {2, 0}, {1, 1}, {5, 1}, {2, 2}, {3, 2},
                                 {3, 3}, {4, 3}, {4, 4}, {5, 4}, {5, 5}};
constexpr Slot l_slots_n2[] = {{2, 0}, {3, 2}, {4, 3}, {5, 1}, {5, 4}};
// n = 1, pivots x0 s0 z0.
constexpr Slot kkt_slots_n1[] = {{0, 0}, {2, 0}, {1, 1}, {2, 1}, {2, 2}};
constexpr Slot l_slots_n1[] = {{2, 0}, {2, 1}};

template <int N, std::size_t KS, std::size_t LS>
double full_factorization_error(const double* K, const double* L, const double* d,
                                const Slot (&kkt)[KS], const Slot (&l)[LS]) {
  constexpr int size = 3 * N;
  double lower[size][size] = {};
  for (int i = 0; i < size; ++i) lower[i][i] = 1.0;
  for (std::size_t k = 0; k < LS; ++k) lower[l[k].row][l[k].col] = L[k];
  double sum = 0.0;
  for (std::size_t k = 0; k < KS; ++k) {
    double ldl = 0.0;
    for (int j = 0; j < size; ++j) ldl += lower[kkt[k].row][j] * d[j] * lower[kkt[k].col][j];
    sum += (K[k] - ldl) * (K[k] - ldl);
  }
  return sum;
}

TEST(LdlFactor, DiagnosticIsTheErrorOfEveryStoredEntry) {
  // Distinct entries, so that reading one for another shows.
  for (const double r : {1e-2, 0.5}) {
    SCOPED_TRACE("kkt_reg " + std::to_string(r));
    const double Q2[] = {3.0, 0.4, 0.7, 2.0};
    std::memcpy(v2::params.Q, Q2, sizeof Q2);
    v2::work.z_over_s[0] = 0.8;
    v2::work.z_over_s[1] = 1.7;
    v2::work.zz_diag = -0.3;
    v2::settings.kkt_reg = r;
    v2::settings.debug = 0;
    v2::fill_KKT();
    v2::ldl_factor();
    const double want2 = full_factorization_error<2>(v2::work.KKT, v2::work.L, v2::work.d,
                                                     kkt_slots_n2, l_slots_n2);
    EXPECT_NEAR(v2::check_factorization(), want2, 1e-12 * want2) << "n = 2";

    v1::params.Q[0] = 1.3;
    v1::work.z_over_s[0] = 0.6;
    v1::work.zz_diag = -0.2;
    v1::settings.kkt_reg = r;
    v1::settings.debug = 0;
    v1::fill_KKT();
    v1::ldl_factor();
    const double want1 = full_factorization_error<1>(v1::work.KKT, v1::work.L, v1::work.d,
                                                     kkt_slots_n1, l_slots_n1);
    EXPECT_NEAR(v1::check_factorization(), want1, 1e-12 * want1) << "n = 1";
  }
}

TEST(StepRules, AffineAndIterationFractions) {
  v2::setup_pointers();
  v2::work.s[0] = v2::work.s[1] = 1.0;
  v2::work.z[0] = v2::work.z[1] = 1.0;
  struct Case {
    double ds[2], dz[2], fraction, step;
  };
  const Case cases[] = {
      {{0.0, 2.0}, {0.5, 0.0}, 1.0, 1.0},
      {{-1.0, 0.0}, {0.0, 0.0}, 1.0, 1.0},
      {{-4.0, -1.0}, {0.0, -2.0}, 1.0, 0.25},
      {{0.0, 0.0}, {-1.98, 0.0}, 0.99, 0.5},
      {{-0.5, 0.0}, {0.0, 0.0}, 0.99, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v2::step_length(c.ds, c.dz, c.fraction), c.step)
        << c.ds[0] << " " << c.ds[1] << " " << c.dz[0] << " " << c.dz[1];
  }
}

// (sigma mu - ds dz) / s with sigma the cubed ratio of gaps; mu = gap0 / n.
template <class Size>
void expect_corrector_rhs(double mu_divisor) {
  Size::setup_pointers();
  auto& w = Size::work;
  constexpr int n = Size::n;
  for (int i = 0; i < n; ++i) {
    w.s[i] = 1.0 + i;
    w.z[i] = 2.0;
    w.inv_s[i] = 1.0 / w.s[i];
    w.dir_aff[n + i] = -0.5 * w.s[i];  // affine step 1 would halve s
    w.dir_aff[2 * n + i] = 0.0;
  }
  Size::fillrhs_cc();
  double gap0 = 0.0, shifted = 0.0;
  for (int i = 0; i < n; ++i) {
    gap0 += w.s[i] * w.z[i];
    shifted += 0.5 * w.s[i] * w.z[i];
  }
  const double ratio = shifted / gap0;
  const double target = ratio * ratio * ratio * gap0 / mu_divisor;
  for (int i = 0; i < n; ++i) {
    EXPECT_DOUBLE_EQ(w.rhs[n + i], target / w.s[i]) << "entry " << i;
    EXPECT_EQ(w.rhs[i], 0.0);
    EXPECT_EQ(w.rhs[2 * n + i], 0.0);
  }
}

struct N2 {
  static constexpr int n = 2;
  static inline auto& work = v2::work;
  static void setup_pointers() { v2::setup_pointers(); }
  static void fillrhs_cc() { v2::fillrhs_cc(); }
};
struct N1 {
  static constexpr int n = 1;
  static inline auto& work = v1::work;
  static void setup_pointers() { v1::setup_pointers(); }
  static void fillrhs_cc() { v1::fillrhs_cc(); }
};

TEST(Centering, TargetIsTheMeanGap) {
  expect_corrector_rhs<N2>(2.0);
  expect_corrector_rhs<N1>(1.0);
}

// The start system with Q = I and kkt_reg 0 gives zhat = -x/2 where
// (2Q + I/2) x = 2Qm, so m picks zhat.
TEST(BetterStart, ShiftsIntoTheInterior) {
  struct Case {
    double m[2], s[2], z[2];
  };
  const Case cases[] = {
      {{7.5, -5.0}, {6.0, 1.0}, {1.0, 6.0}},  // zhat = (-3, 2)
      {{0.0, 0.0}, {1.0, 1.0}, {1.0, 1.0}},   // zhat = 0: alpha_p = 0, alpha_d = -0
  };
  for (const Case& c : cases) {
    v2::set_defaults();
    v2::settings.kkt_reg = 0.0;
    v2::settings.s_init = v2::settings.z_init = kNaN;  // never read here
    const double Q[] = {1.0, 0.0, 0.0, 1.0};
    std::memcpy(v2::params.Q, Q, sizeof Q);
    std::memcpy(v2::params.m, c.m, sizeof c.m);
    v2::setup_pointers();
    v2::fillq();
    v2::fillh();
    v2::better_start();
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(v2::work.s[i], c.s[i], 1e-14) << "m0 = " << c.m[0];
      EXPECT_NEAR(v2::work.z[i], c.z[i], 1e-14) << "m0 = " << c.m[0];
      EXPECT_NEAR(v2::work.iterate[i], 2.0 * c.m[i] / 2.5, 1e-14);
      EXPECT_EQ(v2::work.z_over_s[i], 1.0);
    }
    EXPECT_EQ(v2::work.zz_diag, -1.0);
  }

  // n = 1, zhat = 2: alpha_p = 2 gives s = 1; alpha_d = -2 keeps z = zhat.
  v1::set_defaults();
  v1::settings.kkt_reg = 0.0;
  v1::params.Q[0] = 1.0;
  v1::params.m[0] = -5.0;
  v1::setup_pointers();
  v1::fillq();
  v1::fillh();
  v1::better_start();
  EXPECT_NEAR(v1::work.s[0], 1.0, 1e-14);
  EXPECT_NEAR(v1::work.z[0], 2.0, 1e-14);
}

TEST(PlainStart, PlacesTheSettingsUnchecked) {
  v2::set_defaults();
  v2::settings.s_init = -0.5;
  v2::settings.z_init = 0.0;
  v2::setup_pointers();
  v2::fillh();
  v2::set_start();
  EXPECT_EQ(to_vector(v2::work.iterate, 6), (std::vector<double>{0, 0, -0.5, -0.5, 0, 0}));
}

// vars.t shows the x-block of the iterate the last solve ended with, a
// pointer to it taken once stays current, and writes through t, s, z and y
// (the empty equality block, on the same storage as s) are what the
// routines that read x, s and z see.
template <class R>
void expect_views_show_the_iterate(const std::vector<double>& m1, const std::vector<double>& t1,
                                   const std::vector<double>& m2, const std::vector<double>& t2) {
  constexpr int n = R::n;
  R::set_defaults();
  R::settings.verbose = 0;
  for (int i = 0; i < n * n; ++i) R::params.Q[i] = i % (n + 1) == 0 ? 1.0 : 0.0;  // Q = I
  std::copy(m1.begin(), m1.end(), R::params.m);
  ASSERT_GT(R::solve(), 0);
  ASSERT_EQ(R::work.converged, 1);
  const double* t = R::vars.t;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(t[i], t1[i], 1e-4) << "first solve, " << i;
  std::copy(m2.begin(), m2.end(), R::params.m);
  ASSERT_GT(R::solve(), 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(t[i], t2[i], 1e-4) << "second solve, " << i;
  EXPECT_EQ(to_vector(R::vars.t, n), to_vector(R::work.iterate, n));

  double gap = 0.0, resid = 0.0;
  for (int i = 0; i < n; ++i) {
    R::vars.t[i] = 3.0 + i;
    R::work.s[i] = 1.0 + i;
    R::work.z[i] = 0.5 * (i + 1);
    gap += R::work.s[i] * R::work.z[i];
    resid += 4.0;  // x - s = 2 in every row, as h = 0
  }
  EXPECT_EQ(R::eval_gap(), gap);
  EXPECT_EQ(R::calc_ineq_resid_squared(), resid);
  // Steps that reach zero at twice the length of the step in the last row,
  // read against s and against z.
  double none[n] = {}, back[n] = {};
  back[n - 1] = -2.0 * R::work.s[n - 1];
  EXPECT_EQ(R::step_length(back, none, 1.0), 0.5);
  back[n - 1] = -2.0 * R::work.z[n - 1];
  EXPECT_EQ(R::step_length(none, back, 1.0), 0.5);
  R::work.y[0] = 5.0;  // s0 from 1 to 5, with z0 = 0.5
  EXPECT_EQ(R::eval_gap(), gap + 2.0) << "y is not read as s";
}

TEST(Views, ShowTheIterateTheRoutinesWorkOn) {
  // With Q = I the answer is m clipped at zero.
  expect_views_show_the_iterate<v2>({1.0, -2.0}, {1.0, 0.0}, {-3.0, 4.0}, {0.0, 4.0});
  expect_views_show_the_iterate<v1>({2.5}, {2.5}, {-1.0}, {0.0});
}

}  // namespace
