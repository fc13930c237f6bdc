// The batch on SSE2, which every x86-64 processor has: four lanes, two
// registers whose chains interleave.
#include "batch/unit.h"

namespace vorta::batch {

VORTA_FLATTEN void batch_sse2_n1(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<1, core::Pair<2>, 2>(job, s, begin, end, stats);
}
VORTA_FLATTEN void batch_sse2_n2(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<2, core::Pair<2>, 2>(job, s, begin, end, stats);
}

}  // namespace vorta::batch
