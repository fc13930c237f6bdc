#include "solver/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vorta {

int console_printf(const char* format, ...) {
  // Every line the solver prints fits the stack buffer, so a solve never
  // allocates; only an outsized utility printout takes the heap.
  char buffer[1024];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    console_write(buffer, static_cast<std::size_t>(length));
  } else {
    std::vector<char> big(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    console_write(big.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return length;
}

}  // namespace vorta
