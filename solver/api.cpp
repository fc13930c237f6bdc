// The re-entrant interface: every solve works on a workspace of its own.
#include "solver/settings_table.h"
#include "solver/solver.h"
#include "vorta/vorta.hpp"

#if defined(__GNUC__)
#define VORTA_FLATTEN __attribute__((flatten))
#else
#define VORTA_FLATTEN
#endif

namespace vorta {

namespace {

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
  for (int i = 0; i < N; ++i) {
    r.t[i] = w.iterate[i];
    r.z[i] = w.iterate[2 * N + i];
  }
  r.optval = w.converged ? w.optval : core::eval_objv(w, p);
  r.gap = steps > 0 ? w.gap : core::eval_gap(w);
  r.steps = steps;
  r.converged = w.converged;
  return r;
}

template VORTA_API Result<1> solve<1>(const Problem<1>&, const Settings&);
template VORTA_API Result<2> solve<2>(const Problem<2>&, const Settings&);

}  // namespace vorta
