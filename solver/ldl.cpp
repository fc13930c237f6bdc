// Factor and solve of the KKT matrix with the instance's fixed pivot order.
#include "instance.h"
#include "solver/console.h"

namespace vorta::VORTA_NS {

void ldl_factor() {
  ldl_factor_pivots(settings.kkt_reg);
  if (settings.debug) {
    console_printf("Squared Frobenius for factorization is %.8g.\n", check_factorization());
  }
}

void ldl_solve(const double* b, double* x) {
  ldl_solve_sweeps(b, x);
  if (settings.debug) {
    console_printf("Squared norm for solution is %.8g.\n", check_residual(b, x));
  }
}

double check_residual(const double* b, const double* x) {
  matrix_multiply(work.perm_buf, x);
  double sum = 0.0;
  for (int i = 0; i < 3 * n; ++i) {
    const double e = b[i] - work.perm_buf[i];
    sum += e * e;
  }
  return sum;
}

}  // namespace vorta::VORTA_NS
