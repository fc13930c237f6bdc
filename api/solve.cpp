// The re-entrant interface: every solve works on a workspace of its own.
#include "api/counted.h"
#include "api/errors.h"
#include "batch/batch.h"
#include "solver/macros.h"
#include "solver/settings_table.h"
#include "solver/solver.h"
#include "vorta/vorta.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vorta {

namespace {

constexpr Settings defaults{};
// Each comparison is exact and made by the compiler, so a default changed in the struct or in the
// table alone stops the build.
static_assert(defaults.eps == core::records::default_of("eps") &&
                  defaults.resid_tol == core::records::default_of("resid_tol") &&
                  defaults.kkt_reg == core::records::default_of("kkt_reg") &&
                  defaults.s_init == core::records::default_of("s_init") &&
                  defaults.z_init == core::records::default_of("z_init") &&
                  defaults.max_iters == core::records::default_of("max_iters") &&
                  defaults.refine_steps == core::records::default_of("refine_steps") &&
                  defaults.better_start == core::records::default_of("better_start") &&
                  defaults.threads == core::records::default_of("threads") &&
                  defaults.method == core::records::default_of("method"),
              "the public defaults are the table's");

// Every step inlined, so that the workspace stays in registers. (The
// attribute on the public template itself is dropped by GCC 12 at its
// explicit instantiation.)
template <int N>
VORTA_FLATTEN Result<N> solve_exactly(const Problem<N>& problem) {
  // The point is worked out in full here; what follows only copies it and derives the gap from it.
  // No settings are taken, since the method has nothing to tune by them.
  core::ExactPoint<N, double> e;
  core::exact_point_of_one<N>(problem.Q, problem.m, e);
  Result<N> r;
  for (int i = 0; i < N; ++i) {
    r.t[i] = e.t[i];
    r.z[i] = e.z[i];
  }
  r.optval = e.optval;
  r.gap = core::exact_gap<N>(e);
  // Nothing iterates here, so the count is zero and converged reports whether the point is valid.
  r.steps = 0;
  r.converged = e.valid ? 1 : 0;
  return r;
}

// Solves by iteration: copies the problem, prepares a workspace on the stack, runs it and gathers
// the answer. batch_scalar goes through the same steps, so a change to one belongs in the other
// too, or single and batch answers may differ.
template <int N>
VORTA_FLATTEN Result<N> solve_alone(const Problem<N>& problem, const Settings& settings) {
  core::records::Params<N> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = problem.Q[i];
  for (int i = 0; i < N; ++i) p.m[i] = problem.m[i];
  const core::records::Settings s = core::records::silent_settings(settings);
  core::records::Work<N> w;
  // Must come before run and the eval functions, which all work on what it leaves in w.
  core::prepare(w, p);
  // Has no initial value: run must set it on every path, since the choice of optval below reads
  // it.
  bool stopped;
  const std::int32_t steps = core::run(w, p, s, core::Silent{}, &stopped);
  Result<N> r;
  for (int i = 0; i < N; ++i) {
    r.t[i] = w.iterate[i];
    // The iterate holds t from index 0 and z from index 2 * N: for N = 2, t is entries 0 and 1, z
    // entries 4 and 5.
    r.z[i] = w.iterate[2 * N + i];
  }
  // When run reports that it stopped, w.optval is taken as it stands; otherwise the objective is
  // evaluated at the final iterate. The gap has a test of its own: with zero steps it is evaluated
  // from the workspace rather than read from w.gap.
  r.optval = stopped ? w.optval : core::eval_objv(w, p);
  r.gap = steps > 0 ? w.gap : core::eval_gap(w);
  r.steps = steps;
  r.converged = w.converged;
  return r;
}

// The report must hold a real error: for none, error_of_batch falls back to the internal row,
// which has no C++ code of its own.
[[noreturn]] void fail(const batch::BatchReport& report) {
  throw Error(api::error_of_batch(report.error).code, report.message);
}

// Out of line: the solve itself stays free of the message's code.
[[noreturn, gnu::noinline, gnu::cold]] void fail_settings(const Settings& settings) {
  batch::BatchReport report;
  // Set by hand because no batch ran; it leads fail to the same table row that a batch with bad
  // settings gets.
  report.error = batch::BatchError::bad_settings;
  core::records::out_of_range_message(settings, report.message, sizeof report.message);
  fail(report);
}

}  // namespace

// The caller must have checked the settings, as solve and the C interface do; nothing is checked
// again here. Every method value other than method_exact takes the iterative path.
template <int N>
Result<N> solve_in_range(const Problem<N>& problem, const Settings& settings) {
  if (settings.method == method_exact) return solve_exactly<N>(problem);
  return solve_alone<N>(problem, settings);
}

template <int N>
VORTA_FLATTEN void solve_exact_to(const double* Q, const double* m, double* t, double* z,
                                  Status* status) {
  core::ExactPoint<N, double> e;
  core::exact_point_of_one<N>(Q, m, e);
  // Taken from e before the first write. From here on Q and m are not read, which is what lets the
  // outputs overlap them.
  const double gap = core::exact_gap<N>(e);
  for (int i = 0; i < N; ++i) t[i] = e.t[i];
  if (z != nullptr) {
    for (int i = 0; i < N; ++i) z[i] = e.z[i];
  }
  if (status != nullptr) *status = Status{e.optval, gap, 0, e.valid ? 1 : 0};
}

// counted.h declares these extern, so other units rely on the instantiations here to link.
template void solve_exact_to<1>(const double*, const double*, double*, double*, Status*);
template void solve_exact_to<2>(const double*, const double*, double*, double*, Status*);

template Result<1> solve_in_range<1>(const Problem<1>&, const Settings&);
template Result<2> solve_in_range<2>(const Problem<2>&, const Settings&);

template <int N>
Result<N> solve(const Problem<N>& problem, const Settings& settings) {
  // The good path pays only for the range test; the message is put together after it has failed.
  if (!core::records::all_in_range(settings)) fail_settings(settings);
  return solve_in_range<N>(problem, settings);
}

namespace {

// An empty batch may pass null arrays: nothing is offset from them then.
template <int N>
batch::BatchJob job_of(const Problem<N>* problems, Result<N>* results) {
  // Zeroed, so status_rows stays null and put_result writes the status through the pointer and
  // offsets alone.
  batch::BatchJob job{};
  if (problems == nullptr || results == nullptr) return job;
  const char* in = reinterpret_cast<const char*>(problems);
  char* out = reinterpret_cast<char*>(results);
  job.Q = in + offsetof(Problem<N>, Q);
  job.m = in + offsetof(Problem<N>, m);
  // The stride is the whole struct, so problem k's Q lies k * sizeof(Problem<N>) bytes after the
  // first, whatever else the struct holds.
  job.Q_stride = job.m_stride = sizeof(Problem<N>);
  job.t = out + offsetof(Result<N>, t);
  job.z = out + offsetof(Result<N>, z);
  job.t_stride = job.z_stride = sizeof(Result<N>);
  // Works on Result<N> as on Status, because it asks only for the fields' names and takes their
  // offsets from the type.
  batch::point_status_at(job, results);
  return job;
}

}  // namespace

// Neither checks the settings nor throws. With threads = 0, the iterative method and N = 2, 5000
// problems give 5000 / 2048 = 2 threads, if there are that many processors; an empty batch gives
// 1.
template <int N>
int batch_threads(std::size_t count, const Settings& settings) {
  return batch::threads_for<N>(count, settings);
}
template VORTA_API int batch_threads<1>(std::size_t, const Settings&);
template VORTA_API int batch_threads<2>(std::size_t, const Settings&);

const char* batch_isa() {
  // Left unset, as batch_isa_name clears it first. The name returned is a constant of the library,
  // not for the caller to free.
  batch::BatchReport report;
  const char* name = batch::batch_isa_name(&report);
  if (name == nullptr) fail(report);
  return name;
}

template <int N>
batch::BatchStats solve_batch_counted(std::size_t count, const double* Q, const double* m,
                               const vorta::Settings& settings, double* t, double* z, Status* status) {
  // run_batch zeroes the counts before its checks, and its errors come before any solving, so a
  // throw leaves the outputs untouched.
  batch::BatchStats stats;
  batch::BatchReport report;
  if (batch::run_batch<N>(count, batch::job_of_arrays<N>(Q, m, t, z, status), settings, &stats, &report) !=
      batch::BatchError::none) {
    fail(report);
  }
  return stats;
}

template batch::BatchStats solve_batch_counted<1>(std::size_t, const double*, const double*,
                                           const vorta::Settings&, double*, double*, Status*);
template batch::BatchStats solve_batch_counted<2>(std::size_t, const double*, const double*,
                                           const vorta::Settings&, double*, double*, Status*);

template <int N>
void solve_batch(std::size_t count, const Problem<N>* problems, const Settings& settings,
                 Result<N>* results) {
  batch::BatchReport report;
  if (batch::run_batch<N>(count, job_of<N>(problems, results), settings, nullptr, &report) !=
      batch::BatchError::none) {
    fail(report);
  }
}

template <int N>
void solve_batch(std::size_t count, const double* Q, const double* m, const Settings& settings,
                 double* t, double* z, Status* status) {
  // The counts are dropped; errors still arrive as exceptions from the call.
  solve_batch_counted<N>(count, Q, m, settings, t, z, status);
}

// Another size N would need its own line for each public template, besides those for counted.h.
template VORTA_API void solve_batch<1>(std::size_t, const Problem<1>*, const Settings&, Result<1>*);
template VORTA_API void solve_batch<2>(std::size_t, const Problem<2>*, const Settings&, Result<2>*);
template VORTA_API void solve_batch<1>(std::size_t, const double*, const double*, const Settings&,
                                       double*, double*, Status*);
template VORTA_API void solve_batch<2>(std::size_t, const double*, const double*, const Settings&,
                                       double*, double*, Status*);
template VORTA_API Result<1> solve<1>(const Problem<1>&, const Settings&);
template VORTA_API Result<2> solve<2>(const Problem<2>&, const Settings&);

}  // namespace vorta
