/*
 * Sends console text to the host's window.
 */
#include "mex.h"
#include "console/console.h"

namespace vorta::console {

// Text must be NUL-terminated; its percent signs print literally.
void write(const char* text, std::size_t /*length*/) { mexPrintf("%s", text); }

}  // namespace vorta::console
