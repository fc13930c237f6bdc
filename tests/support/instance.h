// Both sizes behind one face, so that a test or benchmark is written once as
// a template over the size.
#pragma once

#include "instances/n1/instance.h"
#include "instances/n2/instance.h"

namespace vorta::testing {

template <int N>
struct Instance;

#define VORTA_INSTANCE_FACE(N, ns)                                   \
  template <>                                                        \
  struct Instance<N> {                                               \
    static constexpr int n = N;                                      \
    static auto& params() { return ns::params; }                     \
    static auto& settings() { return ns::settings; }                 \
    static auto& work() { return ns::work; }                         \
    static auto& vars() { return ns::vars; }                         \
    static const double* t() { return ns::vars.t; }                  \
    static constexpr auto set_defaults = &ns::set_defaults;          \
    static constexpr auto solve = &ns::solve;                        \
    static constexpr auto ldl_factor = &ns::ldl_factor;              \
    static constexpr auto ldl_solve = &ns::ldl_solve;                \
    static constexpr auto fill_KKT = &ns::fill_KKT;                  \
    static constexpr int kkt_nnz = ns::kkt_nnz;                      \
    static constexpr int l_nnz = ns::l_nnz;                          \
    static constexpr auto factor_values = &ns::factor_values;        \
    static constexpr auto solve_values = &ns::solve_values;          \
    static constexpr auto multiply_values = &ns::multiply_values;    \
  };

VORTA_INSTANCE_FACE(2, vorta::n2)
VORTA_INSTANCE_FACE(1, vorta::n1)

#undef VORTA_INSTANCE_FACE

}  // namespace vorta::testing
