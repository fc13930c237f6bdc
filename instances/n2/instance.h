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
inline void fill_kkt_values(double* K, const double* z_over_s, double zz_diag) {
  const double* Q = params.Q;
  K[0] = z_over_s[0];
  K[1] = 1.0;
  K[2] = z_over_s[1];
  K[3] = 1.0;
  K[4] = zz_diag;
  K[5] = -1.0;
  K[6] = Q[0] + Q[0];
  K[7] = Q[2] + Q[2];
  K[8] = Q[3] + Q[3];
  K[9] = -1.0;
  K[10] = zz_diag;
}

// w = K v, both in natural order.
inline void multiply_values(const double* K, double* w, const double* v) {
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
inline void factor_values(const double* K, double r, double* L, double* d, double* inv_d) {
  // Locals keep the chain of pivots in registers: the outputs are only
  // written, never read back in between.
  const double k1 = K[1], k3 = K[3], k4 = K[4], k5 = K[5], k6 = K[6], k7 = K[7], k8 = K[8],
               k9 = K[9], k10 = K[10];
  const double d0 = reg_plus(K[0], r);
  const double i0 = 1.0 / d0;
  const double l0 = i0 * k1;
  const double d1 = reg_plus(K[2], r);
  const double i1 = 1.0 / d1;
  const double l3 = i1 * k3;
  const double d2 = reg_minus(k4 - (l0 * d0) * l0, r);
  const double i2 = 1.0 / d2;
  const double l1 = i2 * k5;
  const double d3 = reg_plus(k6 - (l1 * d2) * l1, r);
  const double i3 = 1.0 / d3;
  const double l2 = i3 * k7;
  const double d4 = reg_plus(k8 - (l2 * d3) * l2, r);
  const double i4 = 1.0 / d4;
  const double l4 = i4 * k9;
  const double d5 = reg_minus((k10 - (l3 * d1) * l3) - (l4 * d4) * l4, r);
  const double i5 = 1.0 / d5;
  L[0] = l0;
  L[1] = l1;
  L[2] = l2;
  L[3] = l3;
  L[4] = l4;
  d[0] = d0;
  d[1] = d1;
  d[2] = d2;
  d[3] = d3;
  d[4] = d4;
  d[5] = d5;
  inv_d[0] = i0;
  inv_d[1] = i1;
  inv_d[2] = i2;
  inv_d[3] = i3;
  inv_d[4] = i4;
  inv_d[5] = i5;
}

// x = (L D L')^-1 b with u in pivot order. u stays in registers (perm_buf is
// not touched), and b is read in full before x is written.
inline void solve_values(const double* L, const double* inv_d, const double* b, double* x) {
  const double l0 = L[0], l1 = L[1], l2 = L[2], l3 = L[3], l4 = L[4];
  double u0 = b[2];
  double u1 = b[3];
  double u2 = b[4] - u0 * l0;
  double u3 = b[0] - u2 * l1;
  double u4 = b[1] - u3 * l2;
  double u5 = (b[5] - u1 * l3) - u4 * l4;
  u0 = u0 * inv_d[0];
  u1 = u1 * inv_d[1];
  u2 = u2 * inv_d[2];
  u3 = u3 * inv_d[3];
  u4 = u4 * inv_d[4];
  u5 = u5 * inv_d[5];
  u4 = u4 - l4 * u5;
  u3 = u3 - u4 * l2;
  u2 = u2 - u3 * l1;
  u1 = u1 - l3 * u5;
  u0 = u0 - u2 * l0;
  x[0] = u3;
  x[1] = u4;
  x[2] = u0;
  x[3] = u1;
  x[4] = u2;
  x[5] = u5;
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

#include "solver/record_kernels.inc"

}  // namespace vorta::n2
