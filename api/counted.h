// A batch with its lane counts, for the benchmarks and tests: the array form
// of vorta::solve_batch, returning the lane-iterations it ran and those that
// advanced a problem.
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

}  // namespace vorta
