/* What a program built against vorta 1.0.0 was linked with, as the linker
 * records it: the SONAME libvorta.so.1 and the C functions in version
 * VORTA_1. Never run; only linked against. */
#include "vorta/vorta.h"

void vorta_default_settings(vorta_settings *s) { (void)s; }
int vorta_solve(int n, const double *Q, const double *m, const vorta_settings *s, double *t,
                double *z, vorta_status *status) {
  (void)n, (void)Q, (void)m, (void)s, (void)t, (void)z, (void)status;
  return VORTA_ERROR_INTERNAL;
}
const char *vorta_version(void) { return "1.0.0"; }
