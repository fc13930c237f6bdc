// Runs work on a few threads of our own within one call. No std::thread: the
// plug-ins take nothing of the C++ runtime (and the Windows toolchain's
// thread model has none), and nothing here can throw.
#pragma once

namespace vorta::batch {

// The most threads one call runs, and so the most parts a batch splits into:
// more cores than this gain nothing on problems this small.
constexpr int max_threads = 256;

// The processors this process may use (at least 1).
int processor_count();

// Calls task(context, j) for j = 0 .. count-1, task 0 on the caller's thread
// and each other on a thread of its own, and returns when all have returned.
// A thread that cannot be started runs its task on the caller's thread.
void run_on_threads(int count, void (*task)(void* context, int index), void* context);

}  // namespace vorta::batch
