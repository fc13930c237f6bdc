// The static records of one instance: zero-filled at load, kept for as long
// as the library stays loaded.
#include "instance.h"

namespace vorta::VORTA_NS {

Params params;
Settings settings;
Vars vars;
Work work;

}  // namespace vorta::VORTA_NS
