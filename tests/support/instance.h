// Both sizes behind one face, so that a test or benchmark is written once as
// a template over the size: the records layer of size N with the kernels of
// that size.
#pragma once

#include "instances/n1/vorta_n1.h"
#include "instances/n2/vorta_n2.h"

namespace vorta::testing {

template <int N>
struct Instance : core::records::Records<N> {
  using R = core::records::Records<N>;
  using Kernels = core::Instance<N>;
  static auto& params() { return R::params; }
  static auto& settings() { return R::settings; }
  static auto& work() { return R::work; }
  static auto& vars() { return R::vars; }
  static const double* t() { return R::vars.t; }
  static void factor_values(const double* K, double r, double* L, double* d, double* inv_d) {
    Kernels::factor_values(K, r, L, d, inv_d);
  }
  static void solve_values(const double* L, const double* inv_d, const double* b, double* x) {
    Kernels::solve_values(L, inv_d, b, x);
  }
  static void multiply_values(const double* K, double* w, const double* v) {
    Kernels::multiply_values(K, w, v);
  }
};

}  // namespace vorta::testing
