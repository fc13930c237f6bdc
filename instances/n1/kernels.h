// What is specific to n = 1: the KKT slot order, the factor pattern in the
// pivot order x0, s0, z0 (the natural order), the straight-line kernels whose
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
struct Instance<1> {
  static constexpr int n = 1;
  static constexpr int kkt_nnz = 5;
  static constexpr int l_nnz = 2;

  static constexpr const char* q_size_message = "Q must be size (1,1), not (%d,%d).\n";
  static constexpr const char* m_size_message = "m must be size (1,1), not (%d,%d).\n";

  // mu = gap0 / n.
  template <class T>
  static T centering_mu(T gap0) {
    return gap0;
  }

  template <class T>
  static void multbyP(const T* Q, T* w, const T* v) {
    w[0] = (Q[0] + Q[0]) * v[0];
  }

  template <class T>
  static void fillq(const T* Q, const T* m, T* q) {
    q[0] = (-2.0 * m[0]) * Q[0];
  }

  template <class T>
  static T objv_const(const T* Q, const T* m) {
    return m[0] * (m[0] * Q[0]);
  }

  template <class T>
  static void fill_kkt_values(const T* Q, T* K, const T* z_over_s, T zz_diag) {
    K[0] = Q[0] + Q[0];
    K[1] = T(-1.0);
    K[2] = z_over_s[0];
    K[3] = T(1.0);
    K[4] = zz_diag;
  }

  template <class T>
  static void multiply_values(const T* K, T* w, const T* v) {
    w[0] = K[0] * v[0] + K[1] * v[2];
    w[1] = K[2] * v[1] + K[3] * v[2];
    w[2] = (K[3] * v[1] + K[4] * v[2]) + K[1] * v[0];
  }

  //        x0  s0  z0
  //   x0 [ 1          ]
  //   s0 [     1      ]
  //   z0 [ L0  L1  1  ]
  template <class T>
  static void factor_values(const T* K, double r, T* L, T* d, T* inv_d) {
    const T k1 = K[1], k3 = K[3], k4 = K[4];
    const T d0 = reg_plus(K[0], r);
    const T i0 = 1.0 / d0;
    const T l0 = i0 * k1;
    const T d1 = reg_plus(K[2], r);
    const T i1 = 1.0 / d1;
    const T l1 = i1 * k3;
    const T d2 = reg_minus((k4 - (l0 * d0) * l0) - (l1 * d1) * l1, r);
    const T i2 = 1.0 / d2;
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
  template <class T>
  static void solve_values(const T* L, const T* inv_d, const T* b, T* x) {
    const T l0 = L[0], l1 = L[1];
    T u0 = b[0];
    T u1 = b[1];
    T u2 = (b[2] - u0 * l0) - u1 * l1;
    u0 = u0 * inv_d[0];
    u1 = u1 * inv_d[1];
    u2 = u2 * inv_d[2];
    u1 = u1 - u2 * l1;
    u0 = u0 - l0 * u2;
    x[0] = u0;
    x[1] = u1;
    x[2] = u2;
  }

  static double check_factorization(const double* K, const double* L, const double* d) {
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
};

}  // namespace
}  // namespace vorta::core
