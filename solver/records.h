// The records of one instance. Field order and widths are part of the
// design: the named routines reach the static records by field name, and the
// lengths are fixed by the instance, so nothing here is ever allocated. The
// solve itself works on the same types, on a double or on a vector of lanes
// (T), wherever its caller keeps them.
#pragma once

#include <cstdint>

#include "solver/instances.h"

namespace vorta::core::records {

template <int N, class T = double>
struct BasicParams {
  T m[N];
  T Q[N * N];  // column-major: Q[i + N*j] is row i, column j
};

// One settings value serves every lane of a solve.
struct Settings {
  double resid_tol;
  double eps;
  std::int32_t max_iters;
  std::int32_t refine_steps;
  std::int32_t better_start;
  double s_init;
  double z_init;
  std::int32_t verbose;
  std::int32_t verbose_refinement;
  std::int32_t debug;
  double kkt_reg;
};

struct Vars {
  double* t;  // the x-block of the iterate
};

// NNZ_KKT and NNZ_L: stored entries of the KKT matrix and of the strictly
// lower factor.
template <int N, int NNZ_KKT, int NNZ_L, class T = double>
struct BasicWork {
  T h[N];
  T inv_s[N];
  T z_over_s[N];
  T q[N];
  T rhs[3 * N];
  T iterate[3 * N];
  T* s;
  T* z;
  T* y;  // the empty equality block: same address as s
  T dir_aff[3 * N];
  T dir_cc[3 * N];
  T scratch[3 * N];
  T correction[3 * N];
  T KKT[NNZ_KKT];
  T L[NNZ_L];
  T d[3 * N];
  T perm_buf[3 * N];
  T inv_d[3 * N];
  T gap;
  T optval;
  T ineq_resid_squared;
  T eq_resid_squared;
  T zz_diag;
  T objv_const;
  std::int32_t converged;
};

template <int N, class T = double>
using Params = BasicParams<N, T>;
template <int N, class T = double>
using Work = BasicWork<N, core::Instance<N>::kkt_nnz, core::Instance<N>::l_nnz, T>;

}  // namespace vorta::core::records

namespace vorta::core {
using records::Params;
using records::Settings;
using records::Work;
}  // namespace vorta::core
