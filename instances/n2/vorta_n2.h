// vorta for n = 2 on static records: minimise (t - m)'Q(t - m) subject to
// t >= 0, t in R^2. vorta::n2::params, settings, vars and work are the
// records; vorta::n2::set_defaults() and solve() the routines.
#pragma once

#include "solver/records_layer.h"

namespace vorta {
using n2 = core::records::Records<2>;
}  // namespace vorta
