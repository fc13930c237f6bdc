/*
 * Hands each piece of text to one process-wide sink, or to standard output while that sink is
 * null.
 */
#include <cstdio>

#include "solver/console.h"

namespace vorta {

namespace {
ConsoleSink current_sink = nullptr;
}

void set_console_sink(ConsoleSink sink) { current_sink = sink; }

void console_write(const char* text, std::size_t length) {
  if (current_sink != nullptr) {
    current_sink(text, length);
  } else {
    std::fwrite(text, 1, length, stdout);
  }
}

}  // namespace vorta
