// The static records and the named routines of one instance: the documented
// interface of the plug-ins, as a thin layer over the solve. Fill `params`
// (and `settings` after set_defaults), call solve, read `vars.t` and `work`.
// All state is static: one thread, no re-entrancy (vorta/vorta.hpp has the
// re-entrant interface).
#pragma once

#include <cstdint>

#include "solver/records.h"

namespace vorta::core::records {

template <int N>
struct Records {
  static constexpr int n = N;
  static constexpr int kkt_nnz = core::Instance<N>::kkt_nnz;
  static constexpr int l_nnz = core::Instance<N>::l_nnz;
  using Params = records::Params<N>;
  using Settings = records::Settings;
  using Vars = records::Vars;
  using Work = records::Work<N>;

  // Zero-filled at load, kept for as long as the library stays loaded.
  static Params params;
  static Settings settings;
  static Vars vars;
  static Work work;

  // Resets every setting to its default.
  static void set_defaults();
  // Solves from the current params and settings; returns the iteration count.
  static std::int32_t solve();

  // The routines a solve is made of, on the records. Vector arguments point
  // to arrays whose lengths the instance fixes.
  static void multbymA(double* dst, const double* src);
  static void multbymAT(double* dst, const double* src);
  static void multbymG(double* dst, const double* src);
  static void multbymGT(double* dst, const double* src);
  static void multbyP(double* dst, const double* src);
  static void fillq();
  static void fillh();
  static void fillb();
  static void pre_ops();

  static void fill_KKT();
  // w = K v, both in natural order.
  static void matrix_multiply(double* w, const double* v);
  static void ldl_factor();
  static void ldl_solve(const double* b, double* x);
  static double check_factorization();
  static double check_residual(const double* b, const double* x);

  static void setup_pointers();
  static void setup_indexing();
  static void set_start();
  static void fillrhs_aff();
  static void fillrhs_cc();
  static void fillrhs_start();
  static void better_start();
  static void refine(const double* goal, double* sol);
  // Step along (ds, dz) from the current s and z: 1 when the scan of ratios
  // ds/s and dz/z ends above -fraction, else -fraction over that ratio.
  static double step_length(const double* ds, const double* dz, double fraction);
  static double eval_gap();
  static double eval_objv();
  static double calc_ineq_resid_squared();
  static double calc_eq_resid_squared();
};

extern template struct Records<1>;
extern template struct Records<2>;

}  // namespace vorta::core::records
