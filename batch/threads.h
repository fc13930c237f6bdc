// Runs work on a few threads of our own within one call. No std::thread: the
// plug-ins take nothing of the C++ runtime (and the Windows toolchain's
// thread model has none), and nothing here can throw.
#pragma once

#include <cstddef>

namespace vorta::batch {

// The most threads one call runs, and so the most parts a batch splits into:
// more cores than this gain nothing on problems this small.
constexpr int max_threads = 256;

// The first problem of part `part` of `parts` (0 <= part <= parts): count *
// part / parts rounded down, without the product, which leaves a 32-bit
// size_t from about 16.8 million problems on 256 parts.
constexpr std::size_t part_begin(std::size_t count, int part, int parts) {
  const auto i = static_cast<std::size_t>(part);
  const auto n = static_cast<std::size_t>(parts);
  return count / n * i + count % n * i / n;
}

// The processors this process may use (at least 1).
int processor_count();

// Calls task(context, j) for j = 0 .. count-1, task 0 on the caller's thread
// and each other on a thread of its own, and returns when all have returned.
// A thread that cannot be started runs its task on the caller's thread.
void run_on_threads(int count, void (*task)(void* context, int index), void* context);

}  // namespace vorta::batch
