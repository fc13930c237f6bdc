// The four static records of one instance. Field order and widths are part
// of the design: every routine reaches the records by field name, and the
// lengths are fixed by the instance, so nothing here is ever allocated.
#pragma once

#include <cstdint>

namespace vorta {

template <int N>
struct BasicParams {
  double m[N];
  double Q[N * N];  // column-major: Q[i + N*j] is row i, column j
};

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

// N: problem size; NNZ_KKT and NNZ_L: stored entries of the KKT matrix and
// of the strictly-lower factor.
template <int N, int NNZ_KKT, int NNZ_L>
struct BasicWork {
  double h[N];
  double inv_s[N];
  double z_over_s[N];
  double q[N];
  double rhs[3 * N];
  double iterate[3 * N];
  double* s;
  double* z;
  double* y;  // the empty equality block: same address as s
  double dir_aff[3 * N];
  double dir_cc[3 * N];
  double scratch[3 * N];
  double correction[3 * N];
  double KKT[NNZ_KKT];
  double L[NNZ_L];
  double d[3 * N];
  double perm_buf[3 * N];
  double inv_d[3 * N];
  double gap;
  double optval;
  double ineq_resid_squared;
  double eq_resid_squared;
  double zz_diag;
  double objv_const;
  std::int32_t converged;
};

}  // namespace vorta
