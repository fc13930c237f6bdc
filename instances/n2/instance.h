// What is specific to n = 2: the KKT slot order, the factor pattern in the
// pivot order s0, s1, z0, x0, x1, z1, the straight-line kernels whose
// operation order is fixed, the centering divisor and the size messages.
#pragma once

#include "solver/pivots.h"
#include "vorta_n2.h"

namespace vorta::n2 {

#include "solver/routines.inc"

inline constexpr const char* q_size_message = "Q must be size (2,2), not (%d,%d).\n";
inline constexpr const char* m_size_message = "m must be size (2,1), not (%d,%d).\n";

// mu = gap0 / n.
inline double centering_mu(double gap0) { return gap0 * 0.5; }

// w = P v with P = 2Q read in full (rows of Q, not its upper triangle).
inline void multbyP(double* w, const double* v) {
  const double* Q = params.Q;
  w[0] = (Q[0] + Q[0]) * v[0] + (Q[2] + Q[2]) * v[1];
  w[1] = (Q[1] + Q[1]) * v[0] + (Q[3] + Q[3]) * v[1];
}

inline void fillq() {
  const double* Q = params.Q;
  const double* m = params.m;
  work.q[0] = (m[0] * Q[0] + m[1] * Q[2]) * (-2.0);
  work.q[1] = (m[0] * Q[1] + m[1] * Q[3]) * (-2.0);
}

inline void pre_ops() {
  const double* Q = params.Q;
  const double* m = params.m;
  work.objv_const = m[0] * (m[0] * Q[0] + m[1] * Q[2]) + m[1] * (m[0] * Q[1] + m[1] * Q[3]);
}

// Lower triangle in pivot order, column by column. The x-block takes the
// upper triangle of Q: Q(1,0) is never read.
inline void fill_KKT() {
  double* K = work.KKT;
  const double* Q = params.Q;
  K[0] = work.z_over_s[0];
  K[1] = 1.0;
  K[2] = work.z_over_s[1];
  K[3] = 1.0;
  K[4] = work.zz_diag;
  K[5] = -1.0;
  K[6] = Q[0] + Q[0];
  K[7] = Q[2] + Q[2];
  K[8] = Q[3] + Q[3];
  K[9] = -1.0;
  K[10] = work.zz_diag;
}

// w = K v, both in natural order.
inline void matrix_multiply(double* w, const double* v) {
  const double* K = work.KKT;
  w[0] = (K[6] * v[0] + K[7] * v[1]) + K[5] * v[4];
  w[1] = (K[7] * v[0] + K[8] * v[1]) + K[9] * v[5];
  w[2] = K[0] * v[2] + K[1] * v[4];
  w[3] = K[2] * v[3] + K[3] * v[5];
  w[4] = (K[1] * v[2] + K[4] * v[4]) + K[5] * v[0];
  w[5] = (K[3] * v[3] + K[10] * v[5]) + K[9] * v[1];
}

// The factor of K, pivots regularised with r by their expected signs. Every
// L entry is the scaled K entry: this pattern has no fill.
//
//        s0  s1  z0  x0  x1  z1
//   s0 [ 1                      ]
//   s1 [     1                  ]
//   z0 [ L0      1              ]
//   x0 [         L1  1          ]
//   x1 [             L2  1      ]
//   z1 [     L3          L4  1  ]
inline void ldl_factor_pivots(double r) {
  const double* K = work.KKT;
  double* L = work.L;
  double* d = work.d;
  double* inv_d = work.inv_d;
  d[0] = reg_plus(K[0], r);
  inv_d[0] = 1.0 / d[0];
  L[0] = inv_d[0] * K[1];
  d[1] = reg_plus(K[2], r);
  inv_d[1] = 1.0 / d[1];
  L[3] = inv_d[1] * K[3];
  d[2] = reg_minus(K[4] - (L[0] * d[0]) * L[0], r);
  inv_d[2] = 1.0 / d[2];
  L[1] = inv_d[2] * K[5];
  d[3] = reg_plus(K[6] - (L[1] * d[2]) * L[1], r);
  inv_d[3] = 1.0 / d[3];
  L[2] = inv_d[3] * K[7];
  d[4] = reg_plus(K[8] - (L[2] * d[3]) * L[2], r);
  inv_d[4] = 1.0 / d[4];
  L[4] = inv_d[4] * K[9];
  d[5] = reg_minus((K[10] - (L[3] * d[1]) * L[3]) - (L[4] * d[4]) * L[4], r);
  inv_d[5] = 1.0 / d[5];
}

// x = (L D L')^-1 b through u = perm_buf in pivot order.
inline void ldl_solve_sweeps(const double* b, double* x) {
  const double* L = work.L;
  const double* inv_d = work.inv_d;
  double* u = work.perm_buf;
  u[0] = b[2];
  u[1] = b[3];
  u[2] = b[4] - u[0] * L[0];
  u[3] = b[0] - u[2] * L[1];
  u[4] = b[1] - u[3] * L[2];
  u[5] = (b[5] - u[1] * L[3]) - u[4] * L[4];
  for (int i = 0; i < 3 * n; ++i) u[i] = u[i] * inv_d[i];
  u[4] = u[4] - L[4] * u[5];
  u[3] = u[3] - u[4] * L[2];
  u[2] = u[2] - u[3] * L[1];
  u[1] = u[1] - L[3] * u[5];
  u[0] = u[0] - u[2] * L[0];
  x[0] = u[3];
  x[1] = u[4];
  x[2] = u[0];
  x[3] = u[1];
  x[4] = u[2];
  x[5] = u[5];
}

// Squared error of L D L' against K over the stored pattern.
inline double check_factorization() {
  const double* K = work.KKT;
  const double* L = work.L;
  const double* d = work.d;
  const double e[kkt_nnz] = {
      (K[6] - d[3]) - L[1] * (L[1] * d[2]),
      K[7] - d[3] * L[2],
      (K[8] - (d[3] * L[2]) * L[2]) - d[4],
      K[0] - d[0],
      K[2] - d[1],
      K[1] - d[0] * L[0],
      K[3] - d[1] * L[3],
      (K[4] - (d[0] * L[0]) * L[0]) - d[2],
      ((K[10] - (d[1] * L[3]) * L[3]) - d[5]) - L[4] * (d[4] * L[4]),
      K[5] - L[1] * d[2],
      K[9] - d[4] * L[4],
  };
  double sum = 0.0;
  for (double v : e) sum += v * v;
  return sum;
}

}  // namespace vorta::n2
