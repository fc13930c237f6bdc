// The primal-dual interior-point method with predictor and corrector steps.
#include <cmath>

#include "instance.h"
#include "solver/console.h"
#include "solver/ldl_steps.h"

namespace vorta::VORTA_NS {

namespace {

// The blocks of the iterate at their fixed addresses: the same storage the
// views work.s and work.z are bound to, but visibly apart from every other
// field, so the compiler need not reload what it has just stored.
double* x_block() { return work.iterate; }
double* s_block() { return work.iterate + n; }
double* z_block() { return work.iterate + 2 * n; }

// scratch = K sol - goal; returns its squared norm when asked for (only the
// refinement report needs it).
double refinement_residual(const double* goal, const double* sol, bool with_norm) {
  matrix_multiply(work.scratch, sol);
  double e = 0.0;
  for (int j = 0; j < 3 * n; ++j) {
    work.scratch[j] = work.scratch[j] - goal[j];
    if (with_norm) e += work.scratch[j] * work.scratch[j];
  }
  return e;
}

void report_residual(bool initial, double e) {
  if (initial) {
    console_printf("Initial residual before refinement has norm squared %.6g.\n", e);
  } else {
    console_printf("After refinement we get squared norm %.6g.\n", e);
  }
}

// A point outside s >= 0, z >= 0 (reachable from a plain start at or below
// zero) must never be reported as converged.
bool inside_cone() {
  for (int i = 0; i < n; ++i) {
    if (!(s_block()[i] >= 0.0) || !(z_block()[i] >= 0.0)) return false;
  }
  return true;
}

}  // namespace

double step_length(const double* ds, const double* dz, double fraction) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    if (a * s_block()[i] > ds[i]) a = ds[i] / s_block()[i];
  }
  for (int i = 0; i < n; ++i) {
    if (a * z_block()[i] > dz[i]) a = dz[i] / z_block()[i];
  }
  return a > -fraction ? 1.0 : -fraction / a;
}

void set_defaults() {
  settings.resid_tol = 1e-6;
  settings.eps = 1e-4;
  settings.max_iters = 25;
  settings.refine_steps = 1;
  settings.better_start = 1;
  settings.s_init = 1.0;
  settings.z_init = 1.0;
  settings.verbose = 1;
  settings.verbose_refinement = 0;
  settings.debug = 0;
  settings.kkt_reg = 1e-7;
}

void setup_pointers() {
  work.s = work.iterate + n;
  work.y = work.iterate + n;
  work.z = work.iterate + 2 * n;
  vars.t = work.iterate;
}

void setup_indexing() { setup_pointers(); }

void set_start() {
  for (int i = 0; i < n; ++i) x_block()[i] = 0.0;
  for (int i = 0; i < n; ++i) s_block()[i] = work.h[i] > 0.0 ? work.h[i] : settings.s_init;
  for (int i = 0; i < n; ++i) z_block()[i] = settings.z_init;
}

void fillrhs_aff() {
  double* r = work.rhs;
  multbymAT(r, work.y);
  multbymGT(work.scratch, z_block());
  for (int i = 0; i < n; ++i) r[i] += work.scratch[i];
  multbyP(work.scratch, x_block());
  for (int i = 0; i < n; ++i) r[i] -= work.scratch[i] + work.q[i];
  for (int i = 0; i < n; ++i) r[n + i] = -z_block()[i];
  multbymG(r + 2 * n, x_block());
  for (int i = 0; i < n; ++i) r[2 * n + i] = (work.h[i] - s_block()[i]) + r[2 * n + i];
  multbymA(r + n, x_block());
}

void fillrhs_cc() {
  const double* ds = work.dir_aff + n;
  const double* dz = work.dir_aff + 2 * n;
  double gap0 = 0.0;
  for (int i = 0; i < n; ++i) gap0 += s_block()[i] * z_block()[i];
  const double alpha = step_length(ds, dz, 1.0);
  double shifted = 0.0;
  for (int i = 0; i < n; ++i) {
    shifted += (s_block()[i] + alpha * ds[i]) * (z_block()[i] + alpha * dz[i]);
  }
  const double ratio = shifted / gap0;
  const double sigma = (ratio * ratio) * ratio;
  const double mu = centering_mu(gap0);
  double* r = work.rhs;
  for (int i = 0; i < n; ++i) r[i] = 0.0;
  for (int i = 0; i < n; ++i) r[2 * n + i] = 0.0;
  for (int i = 0; i < n; ++i) r[n + i] = (sigma * mu - ds[i] * dz[i]) * work.inv_s[i];
}

void fillrhs_start() {
  double* r = work.rhs;
  for (int i = 0; i < n; ++i) r[i] = -work.q[i];
  for (int i = 0; i < n; ++i) r[n + i] = 0.0;
  for (int i = 0; i < n; ++i) r[2 * n + i] = work.h[i];
}

double eval_gap() {
  double gap = 0.0;
  for (int i = 0; i < n; ++i) gap += s_block()[i] * z_block()[i];
  return gap;
}

double eval_objv() {
  const double* x = x_block();
  multbyP(work.rhs, x);
  double t = 0.0;
  for (int i = 0; i < n; ++i) t += x[i] * work.rhs[i];
  double f = 0.5 * t;
  for (int i = 0; i < n; ++i) f = x[i] * work.q[i] + f;
  return f + work.objv_const;
}

double calc_ineq_resid_squared() {
  multbymG(work.scratch, x_block());
  for (int i = 0; i < n; ++i) work.scratch[i] = (work.h[i] - s_block()[i]) + work.scratch[i];
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += work.scratch[i] * work.scratch[i];
  return sum;
}

double calc_eq_resid_squared() {
  multbymA(work.scratch, x_block());
  return 0.0;
}

namespace {

// Talk = false: verbose, verbose_refinement and debug are all 0, so nothing
// can print and the whole solve inlines into one call-free loop.
template <bool Talk>
void place_better_start() {
  work.zz_diag = -1.0;
  for (int i = 0; i < n; ++i) work.z_over_s[i] = 1.0;
  fill_KKT();
  factor_step<Talk>();
  fillrhs_start();
  solve_step<Talk>(work.rhs, work.dir_aff);
  for (int i = 0; i < n; ++i) x_block()[i] = work.dir_aff[i];
  const double* zhat = work.dir_aff + 2 * n;
  double alpha_p = -1e99;
  for (int i = 0; i < n; ++i) {
    if (zhat[i] > alpha_p) alpha_p = zhat[i];
  }
  for (int i = 0; i < n; ++i) s_block()[i] = alpha_p < 0.0 ? -zhat[i] : (alpha_p + 1.0) - zhat[i];
  double alpha_d = -1e99;
  for (int i = 0; i < n; ++i) {
    if (-zhat[i] > alpha_d) alpha_d = -zhat[i];
  }
  for (int i = 0; i < n; ++i) z_block()[i] = alpha_d < 0.0 ? zhat[i] : zhat[i] + (alpha_d + 1.0);
}

template <bool Talk>
void refine_steps(const double* goal, double* sol) {
  const bool report = Talk && settings.verbose_refinement != 0;
  std::int32_t k = 0;
  for (; k < settings.refine_steps; ++k) {
    const double e = refinement_residual(goal, sol, report);
    if (report) report_residual(k == 0, e);
    solve_step<Talk>(work.scratch, work.correction);
    for (int j = 0; j < 3 * n; ++j) sol[j] = sol[j] - work.correction[j];
  }
  if (report) report_residual(k == 0, refinement_residual(goal, sol, true));
}

// Flattened: every routine the loop calls is inlined into it, so values pass
// in registers rather than through the records.
#if defined(__GNUC__)
#define VORTA_FLATTEN __attribute__((flatten))
#else
#define VORTA_FLATTEN
#endif

template <bool Talk>
VORTA_FLATTEN std::int32_t start_and_iterate() {
  if (settings.better_start) {
    place_better_start<Talk>();
  } else {
    set_start();
  }
  if (settings.max_iters <= 0) return 0;
  const double resid_limit = settings.resid_tol * settings.resid_tol;
  for (std::int32_t k = 0;; ++k) {
    for (int i = 0; i < n; ++i) {
      work.inv_s[i] = 1.0 / s_block()[i];
      work.z_over_s[i] = work.inv_s[i] * z_block()[i];
    }
    work.zz_diag = 0.0;
    fill_KKT();
    factor_step<Talk>();

    fillrhs_aff();
    solve_step<Talk>(work.rhs, work.dir_aff);
    refine_steps<Talk>(work.rhs, work.dir_aff);

    fillrhs_cc();
    solve_step<Talk>(work.rhs, work.dir_cc);
    refine_steps<Talk>(work.rhs, work.dir_cc);

    for (int j = 0; j < 3 * n; ++j) work.dir_aff[j] = work.dir_aff[j] + work.dir_cc[j];
    const double step = step_length(work.dir_aff + n, work.dir_aff + 2 * n, 0.99);
    for (int j = 0; j < 3 * n; ++j) work.iterate[j] = step * work.dir_aff[j] + work.iterate[j];

    work.gap = eval_gap();
    work.eq_resid_squared = calc_eq_resid_squared();
    work.ineq_resid_squared = calc_ineq_resid_squared();
    if (Talk && settings.verbose) {
      work.optval = eval_objv();
      console_printf("%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", static_cast<int>(k + 1),
                     work.optval, work.gap, std::sqrt(work.eq_resid_squared),
                     std::sqrt(work.ineq_resid_squared), step);
    }
    if (settings.eps > work.gap && work.eq_resid_squared <= resid_limit &&
        work.ineq_resid_squared <= resid_limit && inside_cone()) {
      work.converged = 1;
      work.optval = eval_objv();
      return k + 1;
    }
    if (k + 1 >= settings.max_iters) return k + 1;
  }
}

}  // namespace

void better_start() { place_better_start<true>(); }

void refine(const double* goal, double* sol) { refine_steps<true>(goal, sol); }

std::int32_t solve() {
  work.converged = 0;
  setup_pointers();
  pre_ops();
  if (settings.verbose) {
    console_printf("iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  }
  fillq();
  fillh();
  fillb();
  const bool talk = settings.verbose || settings.verbose_refinement || settings.debug;
  return talk ? start_and_iterate<true>() : start_and_iterate<false>();
}

}  // namespace vorta::VORTA_NS
