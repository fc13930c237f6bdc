// Counts every allocation through operator new in the test program that
// includes this header (in exactly one of its files): a solve must make none.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace vorta::testing {
inline std::atomic<long> allocations{0};
}  // namespace vorta::testing

// Out of line: inlined into a caller, malloc and free would be paired with
// operator delete and new by GCC's -Wmismatched-new-delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++vorta::testing::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
