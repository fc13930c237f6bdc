// Factor and solve of the KKT matrix with the instance's fixed pivot order.
#include "instance.h"
#include "solver/ldl_steps.h"

namespace vorta::VORTA_NS {

void ldl_factor() {
  InRecords v;
  factor_step(v);
}

void ldl_solve(const double* b, double* x) { solve_step(InRecords{}, b, x); }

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
