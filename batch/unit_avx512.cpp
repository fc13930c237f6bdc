// The batch on AVX-512 (built with -mavx512f -mavx512dq, never -mfma):
// sixteen lanes, two registers whose chains interleave.
#include "batch/unit.h"

namespace vorta::batch {

VORTA_FLATTEN void batch_avx512_n1(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<1, core::Pair<8>, 2>(job, s, begin, end, stats);
}
VORTA_FLATTEN void batch_avx512_n2(const BatchJob& job, const core::Settings& s, std::size_t begin, std::size_t end,
                   BatchStats& stats) {
  run_lanes<2, core::Pair<8>, 2>(job, s, begin, end, stats);
}

}  // namespace vorta::batch
