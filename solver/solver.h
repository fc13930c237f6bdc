// The primal-dual interior-point method with predictor and corrector steps,
// written once for every size N and arithmetic type T (a double, or a vector
// whose lanes are independent problems). Each step takes the problem, the
// settings and the workspace it works in; nothing here reads or writes
// global state. Printing is the Out policy: Printer for a solve that may
// print (double only), Silent for one that cannot.
#pragma once

#include <cmath>
#include <cstdint>

#include "solver/printer.h"
#include "solver/exact.h"
#include "solver/lanes.h"
#include "solver/ldl.h"
#include "solver/matrix_support.h"
#include "solver/records.h"

namespace vorta::core {
// Internal linkage: every unit, whatever instruction set it is compiled
// for, keeps its own copy (solver/instances.h says why).
namespace {

template <int N, class T>
const T* s_of(const Work<N, T>& w) {
  return w.iterate + N;
}
template <int N, class T>
const T* z_of(const Work<N, T>& w) {
  return w.iterate + 2 * N;
}

// The problem data every step reads: q, h, b and the constant term.
template <int N, class T>
void prepare(Work<N, T>& w, const Params<N, T>& p) {
  pre_ops(w, p);
  fillq(w, p);
  fillh(w);
  fillb(w);
}

// Step along (ds, dz) from the current s and z: 1 when the scan of ratios
// ds/s and dz/z ends above -fraction, else -fraction over that ratio. The
// corrector's affine step takes fraction 1, the iteration 0.99.
template <int N, class T>
T step_length(const Work<N, T>& w, const T* ds, const T* dz, double fraction) {
  const T* s = s_of(w);
  const T* z = z_of(w);
  T a = T(0.0);
  for (int i = 0; i < N; ++i) a = select(a * s[i] > ds[i], ds[i] / s[i], a);
  for (int i = 0; i < N; ++i) a = select(a * z[i] > dz[i], dz[i] / z[i], a);
  return select(a > -fraction, T(1.0), -fraction / a);
}

template <int N, class T>
void set_start(Work<N, T>& w, const Settings& settings) {
  T* it = w.iterate;
  for (int i = 0; i < N; ++i) it[i] = T(0.0);
  for (int i = 0; i < N; ++i) it[N + i] = select(w.h[i] > 0.0, w.h[i], T(settings.s_init));
  for (int i = 0; i < N; ++i) it[2 * N + i] = T(settings.z_init);
}

template <int N, class T>
void fillrhs_aff(Work<N, T>& w, const Params<N, T>& p) {
  const T* x = w.iterate;
  T* r = w.rhs;
  multbymAT<N>(r, w.iterate + N);  // y: the empty equality block
  multbymGT<N>(w.scratch, z_of(w));
  for (int i = 0; i < N; ++i) r[i] = r[i] + w.scratch[i];
  Instance<N>::multbyP(p.Q, w.scratch, x);
  for (int i = 0; i < N; ++i) r[i] = r[i] - (w.scratch[i] + w.q[i]);
  for (int i = 0; i < N; ++i) r[N + i] = -z_of(w)[i];
  multbymG<N>(r + 2 * N, x);
  for (int i = 0; i < N; ++i) r[2 * N + i] = (w.h[i] - s_of(w)[i]) + r[2 * N + i];
  multbymA<N>(r + N, x);
}

template <int N, class T>
void fillrhs_cc(Work<N, T>& w) {
  const T* s = s_of(w);
  const T* z = z_of(w);
  const T* ds = w.dir_aff + N;
  const T* dz = w.dir_aff + 2 * N;
  T gap0 = T(0.0);
  for (int i = 0; i < N; ++i) gap0 = gap0 + s[i] * z[i];
  const T alpha = step_length(w, ds, dz, 1.0);
  T shifted = T(0.0);
  for (int i = 0; i < N; ++i) shifted = shifted + (s[i] + alpha * ds[i]) * (z[i] + alpha * dz[i]);
  const T ratio = shifted / gap0;
  const T sigma = (ratio * ratio) * ratio;
  const T mu = Instance<N>::centering_mu(gap0);
  T* r = w.rhs;
  for (int i = 0; i < N; ++i) r[i] = T(0.0);
  for (int i = 0; i < N; ++i) r[2 * N + i] = T(0.0);
  for (int i = 0; i < N; ++i) r[N + i] = (sigma * mu - ds[i] * dz[i]) * w.inv_s[i];
}

template <int N, class T>
void fillrhs_start(Work<N, T>& w) {
  T* r = w.rhs;
  for (int i = 0; i < N; ++i) r[i] = -w.q[i];
  for (int i = 0; i < N; ++i) r[N + i] = T(0.0);
  for (int i = 0; i < N; ++i) r[2 * N + i] = w.h[i];
}

template <int N, class T>
T eval_gap(const Work<N, T>& w) {
  T gap = T(0.0);
  for (int i = 0; i < N; ++i) gap = gap + s_of(w)[i] * z_of(w)[i];
  return gap;
}

// The x-block of rhs is scratch here: the next fillrhs_aff rewrites it.
template <int N, class T>
T eval_objv(Work<N, T>& w, const Params<N, T>& p) {
  const T* x = w.iterate;
  Instance<N>::multbyP(p.Q, w.rhs, x);
  T t = T(0.0);
  for (int i = 0; i < N; ++i) t = t + x[i] * w.rhs[i];
  T f = 0.5 * t;
  for (int i = 0; i < N; ++i) f = x[i] * w.q[i] + f;
  return f + w.objv_const;
}

template <int N, class T>
T calc_ineq_resid_squared(Work<N, T>& w) {
  multbymG<N>(w.scratch, w.iterate);
  for (int i = 0; i < N; ++i) w.scratch[i] = (w.h[i] - s_of(w)[i]) + w.scratch[i];
  T sum = T(0.0);
  for (int i = 0; i < N; ++i) sum = sum + w.scratch[i] * w.scratch[i];
  return sum;
}

template <int N, class T>
T calc_eq_resid_squared(Work<N, T>& w) {
  multbymA<N>(w.scratch, w.iterate);
  return T(0.0);
}

template <int N, class T, class Out>
void better_start(Work<N, T>& w, const Params<N, T>& p, const Settings& settings,
                  const Out& out) {
  w.zz_diag = T(-1.0);
  for (int i = 0; i < N; ++i) w.z_over_s[i] = T(1.0);
  fill_KKT(w, p);
  ldl_factor(w, settings.kkt_reg, out);
  fillrhs_start(w);
  ldl_solve(w, w.rhs, w.dir_aff, out);
  T* it = w.iterate;
  for (int i = 0; i < N; ++i) it[i] = w.dir_aff[i];
  const T* zhat = w.dir_aff + 2 * N;
  T alpha_p = T(-1e99);
  for (int i = 0; i < N; ++i) alpha_p = select(zhat[i] > alpha_p, zhat[i], alpha_p);
  for (int i = 0; i < N; ++i) {
    it[N + i] = select(alpha_p < 0.0, -zhat[i], (alpha_p + 1.0) - zhat[i]);
  }
  T alpha_d = T(-1e99);
  for (int i = 0; i < N; ++i) alpha_d = select(-zhat[i] > alpha_d, -zhat[i], alpha_d);
  for (int i = 0; i < N; ++i) {
    it[2 * N + i] = select(alpha_d < 0.0, zhat[i], zhat[i] + (alpha_d + 1.0));
  }
}

template <class Out>
void report_residual(const Out& out, bool initial, double e) {
  if (initial) {
    out.print("Initial residual before refinement has norm squared %.6g.\n", e);
  } else {
    out.print("After refinement we get squared norm %.6g.\n", e);
  }
}

// scratch = K sol - goal; with the reports on, its squared norm is printed.
template <int N, class T, class Out>
void refinement_residual(Work<N, T>& w, const T* goal, const T* sol, const Out& out,
                         bool initial) {
  matrix_multiply(w, w.scratch, sol);
  for (int j = 0; j < 3 * N; ++j) w.scratch[j] = w.scratch[j] - goal[j];
  if constexpr (Out::talk) {
    if (out.refinement) {
      double e = 0.0;
      for (int j = 0; j < 3 * N; ++j) e += w.scratch[j] * w.scratch[j];
      report_residual(out, initial, e);
    }
  }
}

template <int N, class T, class Out>
void refine_once(Work<N, T>& w, const T* goal, T* sol, const Out& out, bool initial) {
  refinement_residual(w, goal, sol, out, initial);
  ldl_solve(w, w.scratch, w.correction, out);
  for (int j = 0; j < 3 * N; ++j) sol[j] = sol[j] - w.correction[j];
}

// The first step apart: with the default of one step, the solution does not
// pass through a loop, and stays in registers.
template <int N, class T, class Out>
void refine(Work<N, T>& w, const T* goal, T* sol, const Settings& settings, const Out& out) {
  const std::int32_t steps = settings.refine_steps;
  if (steps > 0) {
    refine_once(w, goal, sol, out, true);
    for (std::int32_t k = 1; k < steps; ++k) refine_once(w, goal, sol, out, false);
  }
  if constexpr (Out::talk) {
    if (out.refinement) refinement_residual(w, goal, sol, out, steps <= 0);
  }
}

template <int N, class T, class Out>
void start(Work<N, T>& w, const Params<N, T>& p, const Settings& settings, const Out& out) {
  if (settings.better_start) {
    better_start(w, p, settings, out);
  } else {
    set_start(w, settings);
  }
}

// One iteration from the current iterate; returns its step length and leaves
// gap and the residuals of the new point in the workspace.
template <int N, class T, class Out>
T iterate(Work<N, T>& w, const Params<N, T>& p, const Settings& settings, const Out& out) {
  for (int i = 0; i < N; ++i) {
    w.inv_s[i] = 1.0 / s_of(w)[i];
    w.z_over_s[i] = w.inv_s[i] * z_of(w)[i];
  }
  w.zz_diag = T(0.0);
  fill_KKT(w, p);
  ldl_factor(w, settings.kkt_reg, out);

  fillrhs_aff(w, p);
  ldl_solve(w, w.rhs, w.dir_aff, out);
  refine(w, w.rhs, w.dir_aff, settings, out);

  fillrhs_cc(w);
  ldl_solve(w, w.rhs, w.dir_cc, out);
  refine(w, w.rhs, w.dir_cc, settings, out);

  for (int j = 0; j < 3 * N; ++j) w.dir_aff[j] = w.dir_aff[j] + w.dir_cc[j];
  const T step = step_length(w, w.dir_aff + N, w.dir_aff + 2 * N, 0.99);
  for (int j = 0; j < 3 * N; ++j) w.iterate[j] = step * w.dir_aff[j] + w.iterate[j];

  w.gap = eval_gap(w);
  w.eq_resid_squared = calc_eq_resid_squared(w);
  w.ineq_resid_squared = calc_ineq_resid_squared(w);
  return step;
}

// The stopping test, lane by lane. A point outside s >= 0, z >= 0 (reachable
// from a plain start at or below zero) never passes it.
template <int N, class T>
auto stops(const Work<N, T>& w, const Settings& settings, double resid_limit) {
  auto pass = (settings.eps > w.gap) & (w.eq_resid_squared <= resid_limit) &
              (w.ineq_resid_squared <= resid_limit);
  for (int i = 0; i < N; ++i) pass = pass & (s_of(w)[i] >= 0.0) & (z_of(w)[i] >= 0.0);
  return pass;
}

// The whole method for one problem (T = double): start, then iterate until
// the stopping test passes or max_iters. Returns the iteration count; sets
// optval when the test passed or progress was printed, *stopped (when not
// null) to whether the test passed, and converged to whether it passed at a
// t certified within eps of the optimum.
template <int N, class Out>
std::int32_t run(Work<N>& w, const Params<N>& p, const Settings& settings, const Out& out,
                 bool* stopped = nullptr) {
  if (stopped != nullptr) *stopped = false;
  w.converged = 0;
  start(w, p, settings, out);
  if (settings.max_iters <= 0) return 0;
  const double resid_limit = settings.resid_tol * settings.resid_tol;
  for (std::int32_t k = 0;; ++k) {
    const double step = iterate(w, p, settings, out);
    if constexpr (Out::talk) {
      if (out.progress) {
        w.optval = eval_objv(w, p);
        out.print("%3d   %10.3e  %9.2e  %9.2e  %9.2e  % 6.4f\n", static_cast<int>(k + 1), w.optval,
                  w.gap, std::sqrt(w.eq_resid_squared), std::sqrt(w.ineq_resid_squared), step);
      }
    }
    if (stops(w, settings, resid_limit)) {
      w.converged = answer_certified<N>(p.Q, p.m, w.iterate, settings.eps) ? 1 : 0;
      w.optval = eval_objv(w, p);
      if (stopped != nullptr) *stopped = true;
      return k + 1;
    }
    if (k + 1 >= settings.max_iters) return k + 1;
  }
}

}  // namespace
}  // namespace vorta::core
