// A peer in the same run: the Goldfarb-Idnani dual active-set method of the
// Fortran library inside Debian's r-cran-quadprog, loaded at run time from
// VORTA_QUADPROG_LIBRARY (nothing of it is built into this project). It
// minimises -d'b + b'Db/2 subject to A'b >= b0; here D = 2Q, d = 2Qm, A = I
// and b0 = 0, which has the minimiser of (t - m)'Q(t - m) over t >= 0.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "bench/corpus.h"

namespace vorta::bench {

using Qpgen2 = void (*)(double* dmat, double* dvec, const int* fddmat, const int* n, double* sol,
                        double* lagr, double* crval, const double* amat, const double* bvec,
                        const int* fdamat, const int* q, const int* meq, int* iact, int* nact,
                        int* iter, double* work, int* ierr);

inline Qpgen2 load_qpgen2() {
#if defined(VORTA_QUADPROG_LIBRARY)
  static void* library = dlopen(VORTA_QUADPROG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Qpgen2>(dlsym(library, "qpgen2_"));
#else
  return nullptr;
#endif
}

inline Qpgen2 qpgen2 = nullptr;

template <int N>
inline double quadprog_t[N];
template <int N>
inline int quadprog_ierr;

// One solve from the params record, data set up as the routine wants it
// (it overwrites D and d, so they are built anew every call).
template <int N>
std::int32_t quadprog_solve() {
  const double* Q = Instance<N>::params().Q;
  const double* m = Instance<N>::params().m;
  double D[N * N];
  double d[N];
  double A[N * N];
  for (int k = 0; k < N * N; ++k) D[k] = Q[k] + Q[k];
  for (int i = 0; i < N; ++i) {
    double sum = 0.0;
    for (int j = 0; j < N; ++j) sum += D[i + N * j] * m[j];
    d[i] = sum;
  }
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) A[i + N * j] = i == j ? 1.0 : 0.0;
  }
  const double b0[N] = {};
  const int n = N;
  const int meq = 0;
  double lagr[N];
  double crval;
  int iact[N];
  int nact = 0;
  int iter[2];
  double work[2 * N + N * (N + 5) / 2 + 2 * N + 1];
  int ierr = 0;
  qpgen2(D, d, &n, &n, quadprog_t<N>, lagr, &crval, A, b0, &n, &n, &meq, iact, &nact, iter, work,
         &ierr);
  quadprog_ierr<N> = ierr;
  return iter[0];
}

}  // namespace vorta::bench
