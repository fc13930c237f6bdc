// VORTA_ISA for the lifetime of one scope: the batch reads it at every call.
// The value it had before, or its absence, comes back at the end.
#pragma once

#include <cstdlib>
#include <string>

namespace vorta::testing {

class IsaScope {
 public:
  // null: unset for the scope.
  explicit IsaScope(const char* value) {
    if (const char* old = std::getenv("VORTA_ISA")) old_ = old, had_ = true;
    set(value);
  }
  ~IsaScope() { set(had_ ? old_.c_str() : nullptr); }
  IsaScope(const IsaScope&) = delete;
  IsaScope& operator=(const IsaScope&) = delete;

 private:
  static void set(const char* value) {
#if defined(_WIN32)
    _putenv_s("VORTA_ISA", value == nullptr ? "" : value);  // "" removes it
#else
    if (value == nullptr) {
      ::unsetenv("VORTA_ISA");
    } else {
      ::setenv("VORTA_ISA", value, 1);
    }
#endif
  }

  std::string old_;
  bool had_ = false;
};

}  // namespace vorta::testing
