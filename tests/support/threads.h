// Runs fn(j) for j = 0 .. count-1 on threads of their own and waits for all.
// The Windows toolchain's thread model has no std::thread.
#pragma once

#include <functional>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace vorta::testing {

inline void run_threads(int count, const std::function<void(int)>& fn) {
  struct Job {
    const std::function<void(int)>* fn;
    int index;
  };
  std::vector<Job> jobs;
  for (int j = 0; j < count; ++j) jobs.push_back({&fn, j});
#if defined(_WIN32)
  std::vector<HANDLE> handles;
  for (Job& job : jobs) {
    handles.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          const Job* job = static_cast<const Job*>(p);
          (*job->fn)(job->index);
          return 0;
        },
        &job, 0, nullptr));
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  for (HANDLE h : handles) CloseHandle(h);
#else
  std::vector<std::thread> pool;
  for (const Job& job : jobs) pool.emplace_back([&job] { (*job.fn)(job.index); });
  for (std::thread& t : pool) t.join();
#endif
}

}  // namespace vorta::testing
