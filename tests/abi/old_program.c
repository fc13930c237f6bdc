/* A program of vorta 1.0.0's time: its vorta_settings has no method. */
#include <stdio.h>

#include "vorta/vorta.h"

int main(void) {
  const double Q[4] = {2, 0.5, 0.5, 1};
  const double m[2] = {1, -1};
  vorta_settings s;
  double t[2];
  vorta_status status;
  vorta_default_settings(&s);
  if (vorta_solve(2, Q, m, &s, t, NULL, &status) != VORTA_OK) return 2;
  printf("vorta %s: t = (%.3f, %.3f)\n", vorta_version(), t[0], t[1]);
  return 0;
}
