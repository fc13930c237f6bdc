// The fixed-order kernels on small fixtures where a slip in a slot, a sign or
// an index would show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "instances/n1/vorta_n1.h"
#include "instances/n2/vorta_n2.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> to_vector(const double* p, int count) { return {p, p + count}; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

TEST(ProblemOperators, IdentityBlocksCopyBitsAndEmptyBlocksWriteNothing) {
  const double src[] = {kNaN, -0.0};
  double dst[] = {7.0, 7.0};
  v2::multbymG(dst, src);
  EXPECT_TRUE(same_bits(dst[0], src[0]) && same_bits(dst[1], -0.0));
  dst[0] = dst[1] = 7.0;
  v2::multbymGT(dst, src);
  EXPECT_TRUE(same_bits(dst[0], src[0]) && same_bits(dst[1], -0.0));

  double untouched[] = {-0.0, kNaN};
  v2::multbymA(untouched, src);
  EXPECT_TRUE(same_bits(untouched[0], -0.0) && std::isnan(untouched[1]));
  v2::multbymAT(untouched, src);
  EXPECT_TRUE(same_bits(untouched[0], 0.0) && same_bits(untouched[1], 0.0));
}

TEST(KktAssembly, SlotsTakeTheUpperTriangleOfQ) {
  load_nonsymmetric_q();
  v2::work.z_over_s[0] = 2.0;
  v2::work.z_over_s[1] = 4.0;
  v2::work.zz_diag = 0.0;
  v2::fill_KKT();
  EXPECT_EQ(to_vector(v2::work.KKT, 11),
            (std::vector<double>{2, 1, 4, 1, 0, -1, 2, 6, 14, -1, 0}));

  struct Case {
    int unit;
    std::vector<double> column;
  };
  const Case cases[] = {{0, {2, 6, 0, 0, -1, 0}}, {4, {-1, 0, 1, 0, 0, 0}},
                        {1, {6, 14, 0, 0, 0, -1}}, {5, {0, -1, 0, 1, 0, 0}}};
  for (const Case& c : cases) {
    double v[6] = {};
    v[c.unit] = 1.0;
    double w[6];
    v2::matrix_multiply(w, v);
    EXPECT_EQ(to_vector(w, 6), c.column) << "unit vector " << c.unit;
  }
}

TEST(KktAssembly, StartSystemBlocks) {
  v1::params.Q[0] = 1.5;
  v1::work.z_over_s[0] = 1.0;
  v1::work.zz_diag = -1.0;
  v1::fill_KKT();
  EXPECT_EQ(to_vector(v1::work.KKT, 5), (std::vector<double>{3, -1, 1, 1, -1}));
  // Rows of K for unit vectors (natural order x0, s0, z0).
  const std::vector<double> columns[] = {{3, 0, -1}, {0, 1, 1}, {-1, 1, -1}};
  for (int j = 0; j < 3; ++j) {
    double v[3] = {};
    v[j] = 1.0;
    double w[3];
    v1::matrix_multiply(w, v);
    EXPECT_EQ(to_vector(w, 3), columns[j]) << "column " << j;
  }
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

// A solve that puts a pivot-order entry in the wrong natural slot breaks K x = b.
TEST(LdlFactor, SizeTwoSolveReproducesEachUnitRightHandSide) {
  const double Q[] = {2.0, 0.5, 0.5, 1.0};
  std::memcpy(v2::params.Q, Q, sizeof Q);
  v2::work.z_over_s[0] = 0.5;
  v2::work.z_over_s[1] = 3.0;
  v2::work.zz_diag = 0.0;
  v2::settings.kkt_reg = 0.0;
  v2::settings.debug = 0;
  v2::fill_KKT();
  v2::ldl_factor();
  EXPECT_LT(v2::check_factorization(), 1e-28);
  for (int unit = 0; unit < 6; ++unit) {
    double b[6] = {};
    b[unit] = 1.0;
    double x[6];
    v2::ldl_solve(b, x);
    double w[6];
    v2::matrix_multiply(w, x);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(w[i], b[i], 1e-13) << "b = e" << unit << ", row " << i;
  }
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

TEST(Views, BindIntoTheIterate) {
  v2::setup_indexing();
  EXPECT_EQ(v2::work.s, v2::work.iterate + 2);
  EXPECT_EQ(v2::work.y, v2::work.s);
  EXPECT_EQ(v2::work.z, v2::work.iterate + 4);
  EXPECT_EQ(v2::vars.t, v2::work.iterate);
  v1::setup_pointers();
  EXPECT_EQ(v1::work.s, v1::work.iterate + 1);
  EXPECT_EQ(v1::work.z, v1::work.iterate + 2);
  EXPECT_EQ(v1::vars.t, v1::work.iterate);
}

}  // namespace
