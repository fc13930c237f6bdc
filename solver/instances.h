// The sizes vorta is built for. Each instance header specialises Instance<N>
// with what differs by size; the solve and the records are written once.
#pragma once

namespace vorta::core {
namespace {

// Internal linkage throughout the solver's headers: every translation unit,
// whatever instruction set it is compiled for, keeps its own copy, and the
// linker can never hand one unit's code to another.
template <int N>
struct Instance;

}  // namespace
}  // namespace vorta::core

#include "instances/n1/kernels.h"
#include "instances/n2/kernels.h"
