// vorta for n = 1 on static records: minimise (t - m)Q(t - m) subject to
// t >= 0, t a scalar. vorta::n1::params, settings, vars and work are the
// records; vorta::n1::set_defaults() and solve() the routines.
#pragma once

#include "solver/records_layer.h"

namespace vorta {
using n1 = core::records::Records<1>;
}  // namespace vorta
