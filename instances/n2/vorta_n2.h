// vorta for n = 2: minimise (t - m)'Q(t - m) subject to t >= 0, t in R^2.
#pragma once

#include <cstdint>

#include "solver/records.h"

namespace vorta::n2 {

inline constexpr int n = 2;
inline constexpr int kkt_nnz = 11;
inline constexpr int l_nnz = 5;

using Params = BasicParams<n>;
using Work = BasicWork<n, kkt_nnz, l_nnz>;
using vorta::Settings;
using vorta::Vars;

#include "solver/api.inc"

}  // namespace vorta::n2
