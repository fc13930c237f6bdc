// What is specific to n = 1: the KKT slot order, the factor pattern in the
// pivot order x0, s0, z0 (the natural order), the straight-line kernels whose
// operation order is fixed, the centering divisor and the size messages.
#pragma once

#include "solver/pivots.h"
#include "vorta_n1.h"

namespace vorta::n1 {

#include "solver/routines.inc"

inline constexpr const char* q_size_message = "Q must be size (1,1), not (%d,%d).\n";
inline constexpr const char* m_size_message = "m must be size (1,1), not (%d,%d).\n";

// mu = gap0 / n.
inline double centering_mu(double gap0) { return gap0; }

inline void multbyP(double* w, const double* v) { w[0] = (params.Q[0] + params.Q[0]) * v[0]; }

inline void fillq() { work.q[0] = (-2.0 * params.m[0]) * params.Q[0]; }

inline void pre_ops() { work.objv_const = params.m[0] * (params.m[0] * params.Q[0]); }

inline void fill_kkt_values(double* K, const double* z_over_s, double zz_diag) {
  K[0] = params.Q[0] + params.Q[0];
  K[1] = -1.0;
  K[2] = z_over_s[0];
  K[3] = 1.0;
  K[4] = zz_diag;
}

inline void multiply_values(const double* K, double* w, const double* v) {
  w[0] = K[0] * v[0] + K[1] * v[2];
  w[1] = K[2] * v[1] + K[3] * v[2];
  w[2] = (K[3] * v[1] + K[4] * v[2]) + K[1] * v[0];
}

//        x0  s0  z0
//   x0 [ 1          ]
//   s0 [     1      ]
//   z0 [ L0  L1  1  ]
inline void factor_values(const double* K, double r, double* L, double* d, double* inv_d) {
  const double k1 = K[1], k3 = K[3], k4 = K[4];
  const double d0 = reg_plus(K[0], r);
  const double i0 = 1.0 / d0;
  const double l0 = i0 * k1;
  const double d1 = reg_plus(K[2], r);
  const double i1 = 1.0 / d1;
  const double l1 = i1 * k3;
  const double d2 = reg_minus((k4 - (l0 * d0) * l0) - (l1 * d1) * l1, r);
  const double i2 = 1.0 / d2;
  L[0] = l0;
  L[1] = l1;
  d[0] = d0;
  d[1] = d1;
  d[2] = d2;
  inv_d[0] = i0;
  inv_d[1] = i1;
  inv_d[2] = i2;
}

// u stays in registers (perm_buf is not touched), and b is read in full
// before x is written.
inline void solve_values(const double* L, const double* inv_d, const double* b, double* x) {
  const double l0 = L[0], l1 = L[1];
  double u0 = b[0];
  double u1 = b[1];
  double u2 = (b[2] - u0 * l0) - u1 * l1;
  u0 = u0 * inv_d[0];
  u1 = u1 * inv_d[1];
  u2 = u2 * inv_d[2];
  u1 = u1 - u2 * l1;
  u0 = u0 - l0 * u2;
  x[0] = u0;
  x[1] = u1;
  x[2] = u2;
}

inline double check_factorization() {
  const double* K = work.KKT;
  const double* L = work.L;
  const double* d = work.d;
  const double e[kkt_nnz] = {
      K[0] - d[0],
      K[2] - d[1],
      K[3] - d[1] * L[1],
      ((K[4] - (d[1] * L[1]) * L[1]) - d[2]) - L[0] * (d[0] * L[0]),
      K[1] - d[0] * L[0],
  };
  double sum = 0.0;
  for (double v : e) sum += v * v;
  return sum;
}

#include "solver/record_kernels.inc"

}  // namespace vorta::n1
