// The version compiled into the library, which may differ from the headers'
// VORTA_VERSION_STRING when a program runs against another build.
#include "vorta/vorta.h"
#include "vorta/vorta.hpp"

extern "C" const char* vorta_version(void) { return VORTA_VERSION_STRING; }

namespace vorta {

const char* version() noexcept { return VORTA_VERSION_STRING; }

}  // namespace vorta
