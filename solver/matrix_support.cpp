// The operators of the standard form: P = 2Q, q = -2Qm, G = -I, h = 0 and no
// equality rows. The size-specific products live in the instance header.
#include "instance.h"

namespace vorta::VORTA_NS {

// A has no rows: nothing to read or write.
void multbymA(double* /*dst*/, const double* /*src*/) {}

void multbymAT(double* dst, const double* /*src*/) {
  for (int i = 0; i < n; ++i) dst[i] = 0.0;
}

void multbymG(double* dst, const double* src) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void multbymGT(double* dst, const double* src) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void fillh() {
  for (int i = 0; i < n; ++i) work.h[i] = 0.0;
}

void fillb() {}

}  // namespace vorta::VORTA_NS
