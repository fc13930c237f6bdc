// A batch with its lane counts, for the benchmarks and tests: the array form
// of vorta::solve_batch, returning the lane-iterations it ran and those that
// advanced a problem. And vorta::solve for settings already checked, for the
// C interface, which checks them itself.
#pragma once

#include <cstddef>

#include "batch/batch.h"
#include "vorta/vorta.hpp"

namespace vorta {

template <int N>
batch::BatchStats solve_batch_counted(std::size_t count, const double* Q, const double* m,
                               const vorta::Settings& settings, double* t, double* z, Status* status);

extern template batch::BatchStats solve_batch_counted<1>(std::size_t, const double*, const double*,
                                                  const vorta::Settings&, double*, double*, Status*);
extern template batch::BatchStats solve_batch_counted<2>(std::size_t, const double*, const double*,
                                                  const vorta::Settings&, double*, double*, Status*);

template <int N>
Result<N> solve_in_range(const Problem<N>& problem, const Settings& settings);

// The exact method's answer straight into the C interface's outputs (z and
// status may be null; Q and m are read in full first, so they may overlap).
template <int N>
void solve_exact_to(const double* Q, const double* m, double* t, double* z, Status* status);
extern template void solve_exact_to<1>(const double*, const double*, double*, double*, Status*);
extern template void solve_exact_to<2>(const double*, const double*, double*, double*, Status*);

extern template Result<1> solve_in_range<1>(const Problem<1>&, const Settings&);
extern template Result<2> solve_in_range<2>(const Problem<2>&, const Settings&);

}  // namespace vorta
