/*
 * Counts the processors open to the process and runs indexed tasks on native threads, Win32 or
 * pthreads by platform. run_on_threads fills one Job per extra thread in an array on its own
 * stack, and the entry function start unpacks it and calls the task. The closing loop waits for
 * each started thread, so the array outlives every reader.
 */
#include "batch/threads.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

// A plug-in built here must load where glibc is as old as 2.28 (x86-64) or
// 2.17 (arm64, its first): the thread functions bind to their first
// versions, which every glibc since has kept, not to 2.34's.
#if defined(VORTA_OLD_GLIBC_SYMBOLS) && defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver pthread_create, pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join, pthread_join@GLIBC_2.2.5");
#elif defined(VORTA_OLD_GLIBC_SYMBOLS) && defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver pthread_create, pthread_create@GLIBC_2.17");
__asm__(".symver pthread_join, pthread_join@GLIBC_2.17");
#endif

namespace vorta::batch {

namespace {

struct Job {
  void (*task)(void*, int);
  void* context;
  int index;
};

}  // namespace

int processor_count() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each round clears the lowest set bit, so mask 1011 goes to 1010, 1000, 0 and gives 3.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
#else
#if defined(__linux__)
  // The processors this process may run on (taskset, a container's cpuset),
  // not all that are online.
  cpu_set_t set;
  // Fails when the kernel's mask is larger than the fixed-size set; the online count below then
  // serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
#endif
}

#if defined(_WIN32)
namespace {
DWORD WINAPI start(LPVOID p) {
  const Job* job = static_cast<const Job*>(p);
  job->task(job->context, job->index);
  return 0;
}
}  // namespace

void run_on_threads(int count, void (*task)(void*, int), void* context) {
  // Indices from max_threads up are dropped, not queued: a count of 300 runs tasks 0 to 255.
  if (count > max_threads) count = max_threads;
  Job jobs[max_threads];
  HANDLE handles[max_threads];
  int started = 0;
  for (int j = 1; j < count; ++j) {
    jobs[j] = Job{task, context, j};
    HANDLE h = CreateThread(nullptr, 0, start, &jobs[j], 0, nullptr);
    if (h == nullptr) {
      task(context, j);
    } else {
      // Packed without gaps, so the wait loop needs no record of which starts failed.
      handles[started++] = h;
    }
  }
  if (count > 0) task(context, 0);
  for (int k = 0; k < started; ++k) {
    WaitForSingleObject(handles[k], INFINITE);
    CloseHandle(handles[k]);
  }
}
#else
namespace {
void* start(void* p) {
  const Job* job = static_cast<const Job*>(p);
  job->task(job->context, job->index);
  return nullptr;
}
}  // namespace

void run_on_threads(int count, void (*task)(void*, int), void* context) {
  if (count > max_threads) count = max_threads;
  Job jobs[max_threads];
  pthread_t ids[max_threads];
  // Marks which ids were filled in; joining an unset one would be undefined.
  bool running[max_threads] = {};
  for (int j = 1; j < count; ++j) {
    jobs[j] = Job{task, context, j};
    running[j] = pthread_create(&ids[j], nullptr, start, &jobs[j]) == 0;
    // Runs to its end here, before the remaining threads are started.
    if (!running[j]) task(context, j);
  }
  if (count > 0) task(context, 0);
  for (int j = 1; j < count; ++j) {
    if (running[j]) pthread_join(ids[j], nullptr);
  }
}
#endif

}  // namespace vorta::batch
