// The primal-dual interior-point method with predictor and corrector steps.
// Every step is written once, for either storage of the working vectors
// (solver/storage.h); the named routines run it on the records.
#include <cmath>

#include "instance.h"
#include "solver/console.h"
#include "solver/ldl_steps.h"
#include "solver/storage.h"

namespace vorta::VORTA_NS {

namespace {

// The iterate is one array of 3n values in the order x, s, z, and the right-hand sides and
// directions use the same order. With n = 2, s starts at entry 2 and z at entry 4.
template <class V>
const double* s_of(const V& v) {
  return v.iterate + n;
}
template <class V>
const double* z_of(const V& v) {
  return v.iterate + 2 * n;
}

// scratch = K sol - goal; returns its squared norm when asked for (only the
// refinement report needs it).
template <class V>
double refinement_residual(V& v, const double* goal, const double* sol, bool with_norm) {
  multiply_values(v.KKT, v.scratch, sol);
  double e = 0.0;
  for (int j = 0; j < 3 * n; ++j) {
    v.scratch[j] = v.scratch[j] - goal[j];
    if (with_norm) e += v.scratch[j] * v.scratch[j];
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
template <class V>
bool inside_cone(const V& v) {
  for (int i = 0; i < n; ++i) {
    // Written as negated comparisons so that a NaN entry also counts as outside the cone.
    if (!(s_of(v)[i] >= 0.0) || !(z_of(v)[i] >= 0.0)) return false;
  }
  return true;
}

// Finds the most negative ratio ds/s or dz/z, then limits the step so that no entry loses more
// than the given fraction of itself. For s = 2, ds = -4 and fraction 0.99, the ratio is -2 and the
// step 0.495, leaving s at 0.02. A full step of 1 is the upper bound.
template <class V>
double step_length(const V& v, const double* ds, const double* dz, double fraction) {
  const double* s = s_of(v);
  const double* z = z_of(v);
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    // For positive s this is the test a > ds/s without the division, which is then done only when
    // the minimum changes. Since a starts at 0, growing entries never limit the step.
    if (a * s[i] > ds[i]) a = ds[i] / s[i];
  }
  for (int i = 0; i < n; ++i) {
    if (a * z[i] > dz[i]) a = dz[i] / z[i];
  }
  return a > -fraction ? 1.0 : -fraction / a;
}

template <class V>
void set_start(V& v) {
  double* it = v.iterate;
  for (int i = 0; i < n; ++i) it[i] = 0.0;
  for (int i = 0; i < n; ++i) it[n + i] = work.h[i] > 0.0 ? work.h[i] : settings.s_init;
  for (int i = 0; i < n; ++i) it[2 * n + i] = settings.z_init;
}

// Builds the right-hand side for the pure Newton step from the negated residuals at the current
// point. The rows of s are complementarity divided by s, so s times z becomes plain -z, matching
// the z/s diagonal put into the KKT matrix.
template <class V>
void fillrhs_aff(V& v) {
  const double* x = v.iterate;
  double* r = v.rhs;
  multbymAT(r, v.iterate + n);  // y: the empty equality block
  multbymGT(v.scratch, z_of(v));
  for (int i = 0; i < n; ++i) r[i] += v.scratch[i];
  multbyP(v.scratch, x);
  for (int i = 0; i < n; ++i) r[i] -= v.scratch[i] + work.q[i];
  for (int i = 0; i < n; ++i) r[n + i] = -z_of(v)[i];
  multbymG(r + 2 * n, x);
  for (int i = 0; i < n; ++i) r[2 * n + i] = (work.h[i] - s_of(v)[i]) + r[2 * n + i];
  multbymA(r + n, x);
}

// Needs the affine direction still in dir_aff and inv_s from the same iterate. The x and z blocks
// are zero because the affine step already accounts for those residuals; this one adds only
// centering and the second-order term ds*dz.
template <class V>
void fillrhs_cc(V& v) {
  const double* s = s_of(v);
  const double* z = z_of(v);
  const double* ds = v.dir_aff + n;
  const double* dz = v.dir_aff + 2 * n;
  double gap0 = 0.0;
  for (int i = 0; i < n; ++i) gap0 += s[i] * z[i];
  const double alpha = step_length(v, ds, dz, 1.0);
  double shifted = 0.0;
  for (int i = 0; i < n; ++i) shifted += (s[i] + alpha * ds[i]) * (z[i] + alpha * dz[i]);
  const double ratio = shifted / gap0;
  // The cube centers little when the affine step does well: a gap falling from 2 to 1 gives ratio
  // 0.5 and sigma 0.125, while a step that barely helps keeps sigma near 1.
  const double sigma = (ratio * ratio) * ratio;
  const double mu = centering_mu(gap0);
  double* r = v.rhs;
  for (int i = 0; i < n; ++i) r[i] = 0.0;
  for (int i = 0; i < n; ++i) r[2 * n + i] = 0.0;
  for (int i = 0; i < n; ++i) r[n + i] = (sigma * mu - ds[i] * dz[i]) * v.inv_s[i];
}

template <class V>
void fillrhs_start(V& v) {
  double* r = v.rhs;
  for (int i = 0; i < n; ++i) r[i] = -work.q[i];
  for (int i = 0; i < n; ++i) r[n + i] = 0.0;
  for (int i = 0; i < n; ++i) r[2 * n + i] = work.h[i];
}

// The sum of s*z over all entries, not the average; eps is compared with this total.
template <class V>
double eval_gap(const V& v) {
  double gap = 0.0;
  for (int i = 0; i < n; ++i) gap += s_of(v)[i] * z_of(v)[i];
  return gap;
}

// The x-block of rhs is scratch here: the next fillrhs_aff rewrites it.
template <class V>
double eval_objv(V& v) {
  const double* x = v.iterate;
  multbyP(v.rhs, x);
  double t = 0.0;
  for (int i = 0; i < n; ++i) t += x[i] * v.rhs[i];
  double f = 0.5 * t;
  // Adds the linear term to half the quadratic one; the constant shifts only the reported value,
  // not the minimiser.
  for (int i = 0; i < n; ++i) f = x[i] * work.q[i] + f;
  return f + work.objv_const;
}

template <class V>
double calc_ineq_resid_squared(V& v) {
  multbymG(v.scratch, v.iterate);
  for (int i = 0; i < n; ++i) v.scratch[i] = (work.h[i] - s_of(v)[i]) + v.scratch[i];
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v.scratch[i] * v.scratch[i];
  return sum;
}

// There are no equality rows, so the residual is zero whatever the iterate.
template <class V>
double calc_eq_resid_squared(V& v) {
  multbymA(v.scratch, v.iterate);
  return 0.0;
}

// Solves one system with unit scaling and -1 in the z block, takes x from it, and derives both s
// and z from its z part. It overwrites the KKT values, the factor, rhs and dir_aff, which the
// first iteration fills again.
template <class V>
void better_start(V& v) {
  v.zz_diag = -1.0;
  for (int i = 0; i < n; ++i) v.z_over_s[i] = 1.0;
  fill_kkt_values(v.KKT, v.z_over_s, v.zz_diag);
  factor_step(v);
  fillrhs_start(v);
  solve_step(v, v.rhs, v.dir_aff);
  double* it = v.iterate;
  for (int i = 0; i < n; ++i) it[i] = v.dir_aff[i];
  const double* zhat = v.dir_aff + 2 * n;
  double alpha_p = -1e99;
  for (int i = 0; i < n; ++i) {
    if (zhat[i] > alpha_p) alpha_p = zhat[i];
  }
  // Here -zhat is the candidate for s. If all its entries are positive it is kept, otherwise all
  // are shifted so that the smallest becomes 1: zhat = (2, -3) gives alpha_p = 2 and s = (1, 6).
  for (int i = 0; i < n; ++i) it[n + i] = alpha_p < 0.0 ? -zhat[i] : (alpha_p + 1.0) - zhat[i];
  double alpha_d = -1e99;
  for (int i = 0; i < n; ++i) {
    if (-zhat[i] > alpha_d) alpha_d = -zhat[i];
  }
  // The same shift with the opposite sign: zhat = (2, -3) gives alpha_d = 3 and z = (6, 1).
  for (int i = 0; i < n; ++i) it[2 * n + i] = alpha_d < 0.0 ? zhat[i] : zhat[i] + (alpha_d + 1.0);
}

// Solves for the error with the existing factor and subtracts it. The residual is K sol - goal,
// hence the minus sign. Goal must not lie in scratch or correction, which are overwritten here.
template <class V>
void refine_once(V& v, const double* goal, double* sol, bool report, bool initial) {
  const double e = refinement_residual(v, goal, sol, report);
  if (report) report_residual(initial, e);
  solve_step(v, v.scratch, v.correction);
  for (int j = 0; j < 3 * n; ++j) sol[j] = sol[j] - v.correction[j];
}

// The first step apart: with the default of one step, the solution does not
// pass through a loop, and stays in registers.
template <class V>
void refine(V& v, const double* goal, double* sol) {
  const bool report = V::talk && settings.verbose_refinement != 0;
  const std::int32_t steps = settings.refine_steps;
  if (steps > 0) {
    refine_once(v, goal, sol, report, true);
    for (std::int32_t k = 1; k < steps; ++k) refine_once(v, goal, sol, report, false);
  }
  // Reports the final state; with no refinement steps this is the only report, so it is labelled
  // initial.
  if (report) report_residual(steps <= 0, refinement_residual(v, goal, sol, true));
}

// Flattened: every routine the loop calls is inlined into it, so values pass
// in registers rather than through memory.
#if defined(__GNUC__)
#define VORTA_FLATTEN __attribute__((flatten))
#else
#define VORTA_FLATTEN
#endif

template <class V>
std::int32_t start_and_iterate(V& v) {
  if (settings.better_start) {
    better_start(v);
  } else {
    set_start(v);
  }
  // Returns with the starting point in the iterate; gap, residuals and optval are not set on this
  // path.
  if (settings.max_iters <= 0) return 0;
  // The residuals are kept squared, so the tolerance is squared too: 1e-6 becomes 1e-12.
  const double resid_limit = settings.resid_tol * settings.resid_tol;
  double* it = v.iterate;
  for (std::int32_t k = 0;; ++k) {
    for (int i = 0; i < n; ++i) {
      v.inv_s[i] = 1.0 / s_of(v)[i];
      v.z_over_s[i] = v.inv_s[i] * z_of(v)[i];
    }
    // Must be set in each solve before the matrix is filled: better_start leaves -1 here, and
    // set_start leaves it unset.
    v.zz_diag = 0.0;
    fill_kkt_values(v.KKT, v.z_over_s, v.zz_diag);
    factor_step(v);

    fillrhs_aff(v);
    solve_step(v, v.rhs, v.dir_aff);
    refine(v, v.rhs, v.dir_aff);

    fillrhs_cc(v);
    solve_step(v, v.rhs, v.dir_cc);
    refine(v, v.rhs, v.dir_cc);

    // dir_aff now holds the combined direction, so this has to follow fillrhs_cc, which reads the
    // affine part alone.
    for (int j = 0; j < 3 * n; ++j) v.dir_aff[j] = v.dir_aff[j] + v.dir_cc[j];
    // Stopping at 0.99 of the way to the boundary keeps positive s and z above zero, which the
    // next iteration's division by s relies on.
    const double step = step_length(v, v.dir_aff + n, v.dir_aff + 2 * n, 0.99);
    for (int j = 0; j < 3 * n; ++j) it[j] = step * v.dir_aff[j] + it[j];

    work.gap = eval_gap(v);
    work.eq_resid_squared = calc_eq_resid_squared(v);
    work.ineq_resid_squared = calc_ineq_resid_squared(v);
    if (V::talk && settings.verbose) {
      work.optval = eval_objv(v);
      console_printf("%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", static_cast<int>(k + 1),
                     work.optval, work.gap, std::sqrt(work.eq_resid_squared),
                     std::sqrt(work.ineq_resid_squared), step);
    }
    // The gap must be strictly below eps. A NaN in the gap or a residual fails its comparison, so
    // such a point runs on to the iteration limit.
    if (settings.eps > work.gap && work.eq_resid_squared <= resid_limit &&
        work.ineq_resid_squared <= resid_limit && inside_cone(v)) {
      work.converged = 1;
      work.optval = eval_objv(v);
      return k + 1;
    }
    // The count alone does not tell success from running out, as both can return max_iters;
    // converged does.
    if (k + 1 >= settings.max_iters) return k + 1;
  }
}

// The storage lives in this frame, so that once everything is inlined the
// locals of a silent solve never reach memory.
template <class V>
VORTA_FLATTEN std::int32_t solve_in() {
  V v;
  const std::int32_t steps = start_and_iterate(v);
  // InRecords already points at work.iterate, so only the local storage needs its result copied
  // out.
  if (!V::talk) {
    for (int j = 0; j < 3 * n; ++j) work.iterate[j] = v.iterate[j];
  }
  return steps;
}

}  // namespace

double step_length(const double* ds, const double* dz, double fraction) {
  return step_length(InRecords{}, ds, dz, fraction);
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

// These are views into the single iterate array, not separate storage. y has no entries and
// therefore shares its address with s; a write through it would change s. vars.t is the x block.
void setup_pointers() {
  work.s = work.iterate + n;
  work.y = work.iterate + n;
  work.z = work.iterate + 2 * n;
  vars.t = work.iterate;
}

void setup_indexing() { setup_pointers(); }

// InRecords holds pointers into work, so the temporary object costs nothing to discard: the
// results remain in the records. The same holds for the wrappers below.
void set_start() {
  InRecords v;
  set_start(v);
}

void fillrhs_aff() {
  InRecords v;
  fillrhs_aff(v);
}

// Expects work.dir_aff and work.inv_s to be filled for the current iterate.
void fillrhs_cc() {
  InRecords v;
  fillrhs_cc(v);
}

void fillrhs_start() {
  InRecords v;
  fillrhs_start(v);
}

double eval_gap() { return eval_gap(InRecords{}); }

double eval_objv() {
  InRecords v;
  return eval_objv(v);
}

double calc_ineq_resid_squared() {
  InRecords v;
  return calc_ineq_resid_squared(v);
}

double calc_eq_resid_squared() {
  InRecords v;
  return calc_eq_resid_squared(v);
}

void better_start() {
  InRecords v;
  better_start(v);
}

// Uses the matrix and factor currently in the records, so both must belong to the system that sol
// was solved from.
void refine(const double* goal, double* sol) {
  InRecords v;
  refine(v, goal, sol);
}

// Clears converged first, so an earlier success cannot survive a solve that hits the limit. The
// problem vectors are filled before the start, which reads q and h. Returns the number of
// iterations taken.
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
  // verbose, verbose_refinement and debug all 0: nothing can print, so the
  // whole solve runs on locals in one call-free loop.
  const bool talk = settings.verbose || settings.verbose_refinement || settings.debug;
  return talk ? solve_in<InRecords>() : solve_in<InLocals>();
}

}  // namespace vorta::VORTA_NS
