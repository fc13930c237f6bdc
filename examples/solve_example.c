/* Calling vorta from C: one problem of each size, then a batch. */
#include <stdio.h>

#include "vorta/vorta.h"

int main(void) {
  /* Q = [2 0.5; 0.5 1] column-major, m = (1, -1): the bound on t(2) is active. */
  const double Q2[] = {2.0, 0.5, 0.5, 1.0};
  const double m2[] = {1.0, -1.0};
  double t2[2], z2[2];
  vorta_status st;
  int rc = vorta_solve(2, Q2, m2, NULL, t2, z2, &st);
  if (rc != VORTA_OK) {
    fprintf(stderr, "vorta_solve: %s\n", vorta_error_message(rc));
    return 1;
  }
  printf("vorta %s\n", vorta_version());
  printf("n = 2: t = (%.6f, %.6f), z = (%.3g, %.3g), optval %.6g, gap %.3g, steps %d, converged %d\n",
         t2[0], t2[1], z2[0], z2[1], st.optval, st.gap, (int)st.steps, (int)st.converged);

  /* Tighter than the default, on three one-dimensional problems at once. */
  vorta_settings s;
  vorta_default_settings(&s);
  s.eps = 1e-8;
  const double Q1[] = {3.0, 1.0, 0.5};
  const double m1[] = {-2.0, 0.5, 4.0};
  double t1[3];
  vorta_status st1[3];
  rc = vorta_solve_batch(1, 3, Q1, m1, &s, t1, NULL, st1);
  if (rc != VORTA_OK) {
    fprintf(stderr, "vorta_solve_batch: %s\n", vorta_error_message(rc));
    return 1;
  }
  for (int k = 0; k < 3; ++k) {
    printf("n = 1, Q = %g, m = %g: t = %.6g, steps %d, converged %d\n", Q1[k], m1[k], t1[k],
           (int)st1[k].steps, (int)st1[k].converged);
  }
  return st.converged && st1[0].converged && st1[1].converged && st1[2].converged ? 0 : 1;
}
