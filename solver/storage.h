// Where one solve keeps its working vectors. A solve that may print keeps them
// in the records, where the named routines and the diagnostics expect them. A
// silent solve keeps them in locals, which the compiler holds in registers,
// and writes to the records only what a solve leaves behind: the iterate, gap,
// the residuals, optval and converged.
#pragma once

#include "instance.h"

namespace vorta::VORTA_NS {

struct InRecords {
  static constexpr bool talk = true;
  double* const iterate = work.iterate;
  double* const rhs = work.rhs;
  double* const dir_aff = work.dir_aff;
  double* const dir_cc = work.dir_cc;
  double* const scratch = work.scratch;
  double* const correction = work.correction;
  double* const inv_s = work.inv_s;
  double* const z_over_s = work.z_over_s;
  double& zz_diag = work.zz_diag;
  double* const KKT = work.KKT;
  double* const L = work.L;
  double* const d = work.d;
  double* const inv_d = work.inv_d;
};

// Left unset: a solve writes every value before it reads it.
struct InLocals {
  static constexpr bool talk = false;
  double iterate[3 * n];
  double rhs[3 * n];
  double dir_aff[3 * n];
  double dir_cc[3 * n];
  double scratch[3 * n];
  double correction[3 * n];
  double inv_s[n];
  double z_over_s[n];
  double zz_diag;
  double KKT[kkt_nnz];
  double L[l_nnz];
  double d[3 * n];
  double inv_d[3 * n];
};

}  // namespace vorta::VORTA_NS
