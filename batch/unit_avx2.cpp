// The batch on AVX2 (built with -mavx2, never -mfma): eight lanes, two
// registers whose chains interleave.
#include "batch/unit.h"

namespace vorta::batch {

VORTA_FLATTEN void batch_avx2_n1(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<1, core::Pair<4>, 2>(job, s, begin, end, stats);
}
VORTA_FLATTEN void batch_avx2_n2(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<2, core::Pair<4>, 2>(job, s, begin, end, stats);
}

}  // namespace vorta::batch
