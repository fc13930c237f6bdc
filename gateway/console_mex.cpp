#include "mex.h"
#include "solver/console.h"

namespace vorta {

void console_write(const char* text, std::size_t /*length*/) { mexPrintf("%s", text); }

}  // namespace vorta
