// What is specific to n = 2: the KKT slot order, the factor pattern in the
// pivot order s0, s1, z0, x0, x1, z1, the straight-line kernels whose
// operation order is fixed, the centering divisor and the size messages.
// Every kernel is a plain function of its operands, on a double or a vector
// of lanes (T).
#pragma once

#include "solver/instances.h"
#include "solver/pivots.h"

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

template <>
struct Instance<2> {
  static constexpr int n = 2;
  static constexpr int kkt_nnz = 11;
  static constexpr int l_nnz = 5;

  static constexpr const char* q_size_message = "Q must be size (2,2), not (%d,%d).\n";
  static constexpr const char* m_size_message = "m must be size (2,1), not (%d,%d).\n";

  // mu = gap0 / n.
  template <class T>
  static T centering_mu(T gap0) {
    return gap0 * 0.5;
  }

  // w = P v with P = 2Q read in full (rows of Q, not its upper triangle).
  template <class T>
  static void multbyP(const T* Q, T* w, const T* v) {
    w[0] = (Q[0] + Q[0]) * v[0] + (Q[2] + Q[2]) * v[1];
    w[1] = (Q[1] + Q[1]) * v[0] + (Q[3] + Q[3]) * v[1];
  }

  template <class T>
  static void fillq(const T* Q, const T* m, T* q) {
    q[0] = (m[0] * Q[0] + m[1] * Q[2]) * -2.0;
    q[1] = (m[0] * Q[1] + m[1] * Q[3]) * -2.0;
  }

  // The constant term m'Qm.
  template <class T>
  static T objv_const(const T* Q, const T* m) {
    return m[0] * (m[0] * Q[0] + m[1] * Q[2]) + m[1] * (m[0] * Q[1] + m[1] * Q[3]);
  }

  // Lower triangle in pivot order, column by column. The x-block takes the
  // upper triangle of Q: Q(1,0) is never read.
  template <class T>
  static void fill_kkt_values(const T* Q, T* K, const T* z_over_s, T zz_diag) {
    K[0] = z_over_s[0];
    K[1] = T(1.0);
    K[2] = z_over_s[1];
    K[3] = T(1.0);
    K[4] = zz_diag;
    K[5] = T(-1.0);
    K[6] = Q[0] + Q[0];
    K[7] = Q[2] + Q[2];
    K[8] = Q[3] + Q[3];
    K[9] = T(-1.0);
    K[10] = zz_diag;
  }

  // w = K v, both in natural order.
  template <class T>
  static void multiply_values(const T* K, T* w, const T* v) {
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
  template <class T>
  static void factor_values(const T* K, double r, T* L, T* d, T* inv_d) {
    // Locals keep the chain of pivots in registers: the outputs are only
    // written, never read back in between.
    const T k1 = K[1], k3 = K[3], k4 = K[4], k5 = K[5], k6 = K[6], k7 = K[7], k8 = K[8],
            k9 = K[9], k10 = K[10];
    const T d0 = reg_plus(K[0], r);
    const T i0 = 1.0 / d0;
    const T l0 = i0 * k1;
    const T d1 = reg_plus(K[2], r);
    const T i1 = 1.0 / d1;
    const T l3 = i1 * k3;
    const T d2 = reg_minus(k4 - (l0 * d0) * l0, r);
    const T i2 = 1.0 / d2;
    const T l1 = i2 * k5;
    const T d3 = reg_plus(k6 - (l1 * d2) * l1, r);
    const T i3 = 1.0 / d3;
    const T l2 = i3 * k7;
    const T d4 = reg_plus(k8 - (l2 * d3) * l2, r);
    const T i4 = 1.0 / d4;
    const T l4 = i4 * k9;
    const T d5 = reg_minus((k10 - (l3 * d1) * l3) - (l4 * d4) * l4, r);
    const T i5 = 1.0 / d5;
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
  template <class T>
  static void solve_values(const T* L, const T* inv_d, const T* b, T* x) {
    const T l0 = L[0], l1 = L[1], l2 = L[2], l3 = L[3], l4 = L[4];
    T u0 = b[2];
    T u1 = b[3];
    T u2 = b[4] - u0 * l0;
    T u3 = b[0] - u2 * l1;
    T u4 = b[1] - u3 * l2;
    T u5 = (b[5] - u1 * l3) - u4 * l4;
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
  static double check_factorization(const double* K, const double* L, const double* d) {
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
};

}  // namespace
}  // namespace vorta::core
