// vorta for n = 1: minimise (t - m)'Q(t - m) subject to t >= 0, t in R.
#pragma once

#include <cstdint>

#include "solver/records.h"

namespace vorta::n1 {

inline constexpr int n = 1;
inline constexpr int kkt_nnz = 5;
inline constexpr int l_nnz = 2;

using Params = BasicParams<n>;
using Work = BasicWork<n, kkt_nnz, l_nnz>;
using vorta::Settings;
using vorta::Vars;

#include "solver/api.inc"

}  // namespace vorta::n1
