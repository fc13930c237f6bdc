// Calling vorta from C++ without any host: fill the parameters, solve, read
// the solution and the status.
#include <cstdio>

#include "instances/n1/vorta_n1.h"
#include "instances/n2/vorta_n2.h"

int main() {
  using v2 = vorta::n2;
  v2::set_defaults();
  // Q = [2 0.5; 0.5 1] column-major, m = (1, -1): t = (0.75, 0), the bound on the
  // second entry (t[1], counting from 0) is active.
  const double Q[] = {2.0, 0.5, 0.5, 1.0};
  const double m[] = {1.0, -1.0};
  for (int i = 0; i < 4; ++i) v2::params.Q[i] = Q[i];
  for (int i = 0; i < 2; ++i) v2::params.m[i] = m[i];
  const int steps = v2::solve();
  std::printf("n = 2: t = (%.6f, %.6f), optval %.6g, gap %.3g, steps %d, converged %d\n",
              v2::vars.t[0], v2::vars.t[1], v2::work.optval, v2::work.gap, steps,
              v2::work.converged);

  using v1 = vorta::n1;
  v1::set_defaults();
  v1::settings.verbose = 0;
  v1::settings.eps = 1e-8;
  v1::params.Q[0] = 3.0;
  v1::params.m[0] = -2.0;
  const int steps1 = v1::solve();
  std::printf("n = 1: t = %.6g, optval %.6g, steps %d, converged %d\n", v1::vars.t[0],
              v1::work.optval, steps1, v1::work.converged);
  return v2::work.converged == 1 && v1::work.converged == 1 ? 0 : 1;
}
