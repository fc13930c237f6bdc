// The named routines on the static records, each a call of the solve's own
// step with the records as its workspace.
#include "solver/records_layer.h"

#include "console/console.h"
#include "solver/macros.h"
#include "solver/printer.h"
#include "solver/settings_table.h"
#include "solver/solver.h"


namespace vorta::core {

// The argument list is opened and closed here around one console::vprint call, which formats into
// this printer's write and user; its result is handed back unchanged.
int Printer::print(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  const int length = console::vprint(write, user, format, args);
  va_end(args);
  return length;
}

}  // namespace vorta::core

namespace vorta::core::records {

// Static storage is zeroed before any code runs, so until set_defaults every setting is 0 and
// until setup_pointers the pointers in vars and work are null.
template <int N>
Params<N> Records<N>::params;
template <int N>
Settings Records<N>::settings;
template <int N>
Vars Records<N>::vars;
template <int N>
Work<N> Records<N>::work;

namespace {

// The user pointer goes unused because printer() passes null for it.
void to_console(void* /*user*/, const char* text, std::size_t length) {
  console::write(text, length);
}

// Built afresh for each call, so a changed flag counts from the next routine on; any nonzero
// value, negative ones included, switches its output on.
Printer printer(const Settings& s) {
  return Printer{to_console, nullptr, s.verbose != 0, s.verbose_refinement != 0, s.debug != 0};
}

// Nothing can print, so the whole solve runs on a workspace in this frame,
// which the compiler keeps in registers, and leaves in the records only what
// a solve leaves behind: the iterate, gap, the residuals, optval and
// converged, each when this solve wrote it (optval when the stopping test
// passed, certified or not).
template <int N>
VORTA_FLATTEN std::int32_t solve_silently(const Params<N>& p, const Settings& s, Work<N>& out) {
  // Starts uninitialised and takes over only what solve() prepared: q, h and objv_const. The
  // pointers s, y and z are not copied, since those in out point into out.iterate and not into
  // this frame.
  Work<N> w;
  for (int i = 0; i < N; ++i) {
    w.q[i] = out.q[i];
    w.h[i] = out.h[i];
  }
  w.objv_const = out.objv_const;
  bool stopped;
  const std::int32_t steps = core::run(w, p, s, Silent{}, &stopped);
  for (int j = 0; j < 3 * N; ++j) out.iterate[j] = w.iterate[j];
  // Without a step there may be no gap or residuals in w to copy, so the records keep their
  // earlier values.
  if (steps > 0) {
    out.gap = w.gap;
    out.eq_resid_squared = w.eq_resid_squared;
    out.ineq_resid_squared = w.ineq_resid_squared;
  }
  if (stopped) out.optval = w.optval;
  out.converged = w.converged;
  return steps;
}

// Runs directly on the records, because the debug diagnostics and named routines read KKT, L and d
// there. A silent solve leaves those arrays as they were.
template <int N>
VORTA_FLATTEN std::int32_t solve_printing(const Params<N>& p, const Settings& s, Work<N>& w) {
  return core::run(w, p, s, printer(s));
}

}  // namespace

// The qualified name reaches the table's function; a bare set_defaults would find this member. The
// table sets verbose to 1, so a following solve prints unless the caller clears it.
template <int N>
void Records<N>::set_defaults() {
  records::set_defaults(settings);
}

// The order matters: pointers, objv_const, q and h must be in the records before either path
// starts, as the silent one copies the last three from there.
template <int N>
std::int32_t Records<N>::solve() {
  work.converged = 0;
  setup_pointers();
  core::pre_ops(work, params);
  if (settings.verbose) {
    console::print("iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
  }
  core::fillq(work, params);
  core::fillh(work);
  core::fillb(work);
  const bool talk = settings.verbose || settings.verbose_refinement || settings.debug;
  return talk ? solve_printing(params, settings, work) : solve_silently(params, settings, work);
}

// N is spelled out in these four calls because plain pointers give the compiler nothing to deduce
// it from.
template <int N>
void Records<N>::multbymA(double* dst, const double* src) {
  core::multbymA<N>(dst, src);
}
template <int N>
void Records<N>::multbymAT(double* dst, const double* src) {
  core::multbymAT<N>(dst, src);
}
template <int N>
void Records<N>::multbymG(double* dst, const double* src) {
  core::multbymG<N>(dst, src);
}
template <int N>
void Records<N>::multbymGT(double* dst, const double* src) {
  core::multbymGT<N>(dst, src);
}
template <int N>
void Records<N>::multbyP(double* dst, const double* src) {
  core::Instance<N>::multbyP(params.Q, dst, src);
}
template <int N>
void Records<N>::fillq() {
  core::fillq(work, params);
}
template <int N>
void Records<N>::fillh() {
  core::fillh(work);
}
template <int N>
void Records<N>::fillb() {
  core::fillb(work);
}
template <int N>
void Records<N>::pre_ops() {
  core::pre_ops(work, params);
}

template <int N>
void Records<N>::fill_KKT() {
  core::fill_KKT(work, params);
}
template <int N>
void Records<N>::matrix_multiply(double* w, const double* v) {
  core::matrix_multiply(work, w, v);
}
// Factors the values now in work.KKT, so fill_KKT comes first whenever Q, z_over_s or zz_diag has
// changed.
template <int N>
void Records<N>::ldl_factor() {
  core::ldl_factor(work, settings.kkt_reg, printer(settings));
}
// Uses L and inv_d from the latest ldl_factor. With debug on, the residual check also overwrites
// work.perm_buf, so neither vector may live there.
template <int N>
void Records<N>::ldl_solve(const double* b, double* x) {
  core::ldl_solve(work, b, x, printer(settings));
}
template <int N>
double Records<N>::check_factorization() {
  return core::check_factorization(work);
}
template <int N>
double Records<N>::check_residual(const double* b, const double* x) {
  return core::check_residual(work, b, x);
}

// Splits iterate into three blocks of N. For N = 2, t covers entries 0 and 1, s starts at 2 and z
// at 4; y shares the address of s because its block is empty.
template <int N>
void Records<N>::setup_pointers() {
  work.s = work.iterate + N;
  work.y = work.iterate + N;
  work.z = work.iterate + 2 * N;
  vars.t = work.iterate;
}
template <int N>
void Records<N>::setup_indexing() {
  setup_pointers();
}
template <int N>
void Records<N>::set_start() {
  core::set_start(work, settings);
}
template <int N>
void Records<N>::fillrhs_aff() {
  core::fillrhs_aff(work, params);
}
template <int N>
void Records<N>::fillrhs_cc() {
  core::fillrhs_cc(work);
}
template <int N>
void Records<N>::fillrhs_start() {
  core::fillrhs_start(work);
}
template <int N>
void Records<N>::better_start() {
  core::better_start(work, params, settings, printer(settings));
}
template <int N>
void Records<N>::refine(const double* goal, double* sol) {
  core::refine(work, goal, sol, settings, printer(settings));
}
template <int N>
double Records<N>::step_length(const double* ds, const double* dz, double fraction) {
  return core::step_length(work, ds, dz, fraction);
}
template <int N>
double Records<N>::eval_gap() {
  return core::eval_gap(work);
}
template <int N>
double Records<N>::eval_objv() {
  return core::eval_objv(work, params);
}
template <int N>
double Records<N>::calc_ineq_resid_squared() {
  return core::calc_ineq_resid_squared(work);
}
template <int N>
double Records<N>::calc_eq_resid_squared() {
  return core::calc_eq_resid_squared(work);
}

// The member definitions are visible only in this unit, so each supported size needs a line here
// and a matching extern template in the header.
template struct Records<1>;
template struct Records<2>;

}  // namespace vorta::core::records
