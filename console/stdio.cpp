/*
 * Routes console text to one process-wide sink, or to stdout while none is set.
 */
#include <cstdio>

#include "console/console.h"

namespace vorta::console {

namespace {
Sink current_sink = nullptr;
}

void set_sink(Sink sink) { current_sink = sink; }

void write(const char* text, std::size_t length) {
  if (current_sink != nullptr) {
    current_sink(text, length);
  } else {
    // Goes by length, so embedded null characters are written too.
    std::fwrite(text, 1, length, stdout);
  }
}

}  // namespace vorta::console
