// The re-entrant interface: every solve works on a workspace of its own.
#include "solver/settings_table.h"
#include "solver/solver.h"
#include "vorta/vorta.hpp"

#include <string>

#if defined(__GNUC__)
#define VORTA_FLATTEN __attribute__((flatten))
#else
#define VORTA_FLATTEN
#endif

namespace vorta {

namespace {

// A constant expression, so a default changed in Settings but not in the records table, or the
// reverse, stops the build here.
constexpr Settings defaults{};
static_assert(defaults.eps == records::default_of("eps") &&
                  defaults.resid_tol == records::default_of("resid_tol") &&
                  defaults.kkt_reg == records::default_of("kkt_reg") &&
                  defaults.s_init == records::default_of("s_init") &&
                  defaults.z_init == records::default_of("z_init") &&
                  defaults.max_iters == records::default_of("max_iters") &&
                  defaults.refine_steps == records::default_of("refine_steps") &&
                  defaults.better_start == records::default_of("better_start") &&
                  defaults.threads == records::default_of("threads"),
              "the public defaults are the table's");

}  // namespace

// Parameters and workspace are locals of this call; prepare sets up the workspace before run
// iterates on it.
template <int N>
VORTA_FLATTEN Result<N> solve(const Problem<N>& problem, const Settings& settings) {
  records::Params<N> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = problem.Q[i];
  for (int i = 0; i < N; ++i) p.m[i] = problem.m[i];
  const records::Settings s = records::silent_settings(settings);
  records::Work<N> w;
  core::prepare(w, p);
  const std::int32_t steps = core::run(w, p, s, Silent{});
  Result<N> r;
  // The iterate holds t in its first N entries and z from 2N on: for N = 2, t is entries 0 and 1,
  // z entries 4 and 5.
  for (int i = 0; i < N; ++i) {
    r.t[i] = w.iterate[i];
    r.z[i] = w.iterate[2 * N + i];
  }
  // Without convergence the objective is evaluated afresh instead of read from the workspace; the
  // stored gap is used only once a step was taken.
  r.optval = w.converged ? w.optval : core::eval_objv(w, p);
  r.gap = steps > 0 ? w.gap : core::eval_gap(w);
  r.steps = steps;
  r.converged = w.converged;
  return r;
}

// A plain loop over single solves for now: the lanes and threads come on top
// of the same steps.
template <int N>
void solve_batch(std::size_t count, const Problem<N>* problems, const Settings& settings,
                 Result<N>* results) {
  // Checked before the loop, so a negative value throws even for an empty batch and before any
  // result is written.
  if (settings.threads < 0) {
    throw Error(Error::Code::bad_settings,
                "settings.threads must be 0 or more, not " + std::to_string(settings.threads));
  }
  for (std::size_t k = 0; k < count; ++k) results[k] = solve<N>(problems[k], settings);
}

// Problems lie back to back in flat arrays; t needs room for count * N values, while z and status
// may each be null to skip that output.
template <int N>
void solve_batch(std::size_t count, const double* Q, const double* m, const Settings& settings,
                 double* t, double* z, Status* status) {
  if (settings.threads < 0) {
    throw Error(Error::Code::bad_settings,
                "settings.threads must be 0 or more, not " + std::to_string(settings.threads));
  }
  for (std::size_t k = 0; k < count; ++k) {
    Problem<N> p;
    // For N = 2, problem k = 3 reads Q[12] to Q[15] and m[6] to m[7], and writes t[6] to t[7].
    for (int i = 0; i < N * N; ++i) p.Q[i] = Q[k * N * N + i];
    for (int i = 0; i < N; ++i) p.m[i] = m[k * N + i];
    const Result<N> r = solve<N>(p, settings);
    for (int i = 0; i < N; ++i) t[k * N + i] = r.t[i];
    if (z != nullptr) {
      for (int i = 0; i < N; ++i) z[k * N + i] = r.z[i];
    }
    if (status != nullptr) status[k] = Status{r.optval, r.gap, r.steps, r.converged};
  }
}

// The template bodies are in this source file, so other units can link only the sizes instantiated
// here, 1 and 2.
template VORTA_API void solve_batch<1>(std::size_t, const Problem<1>*, const Settings&, Result<1>*);
template VORTA_API void solve_batch<2>(std::size_t, const Problem<2>*, const Settings&, Result<2>*);
template VORTA_API void solve_batch<1>(std::size_t, const double*, const double*, const Settings&,
                                       double*, double*, Status*);
template VORTA_API void solve_batch<2>(std::size_t, const double*, const double*, const Settings&,
                                       double*, double*, Status*);
template VORTA_API Result<1> solve<1>(const Problem<1>&, const Settings&);
template VORTA_API Result<2> solve<2>(const Problem<2>&, const Settings&);

}  // namespace vorta
