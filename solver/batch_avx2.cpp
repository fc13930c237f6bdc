// The batch on AVX2 (built with -mavx2, never -mfma): eight lanes, two
// registers whose chains interleave.
#include "solver/batch_lanes.h"

namespace vorta::core {

VORTA_BATCH_ENTRY void batch_avx2_n1(const BatchJob& job, const Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<1, Pair<4>, 2>(job, s, begin, end, stats);
}
VORTA_BATCH_ENTRY void batch_avx2_n2(const BatchJob& job, const Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<2, Pair<4>, 2>(job, s, begin, end, stats);
}

}  // namespace vorta::core
