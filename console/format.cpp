#include "console/console.h"

#include <cstdio>
#include <cstdlib>

namespace vorta::console {

int vprint(Writer to, void* user, const char* format, std::va_list args) {
  // Every line the solver prints fits the stack buffer, so a solve never
  // allocates; only an outsized utility printout takes the heap.
  char buffer[1024];
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    to(user, buffer, static_cast<std::size_t>(length));
    va_end(again);
    return length;
  }
  // malloc, not a container: the plug-ins then need nothing of the C++
  // runtime, and no frame of ours needs cleanup when a host's error exit
  // unwinds through it.
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  char* big = static_cast<char*>(std::malloc(size));
  if (big == nullptr) {
    va_end(again);
    return -1;
  }
  std::vsnprintf(big, size, format, again);
  va_end(again);
  to(user, big, static_cast<std::size_t>(length));
  std::free(big);
  return length;
}

namespace {
void to_console(void* /*user*/, const char* text, std::size_t length) {
  write(text, length);
}
}  // namespace

int print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = vprint(to_console, nullptr, format, args);
  va_end(args);
  return length;
}

}  // namespace vorta::console
