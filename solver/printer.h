// How a solve prints: the policy the method is compiled with.
#pragma once

#include "console/console.h"

namespace vorta::core {

// Where a solve that may print sends its text, and what it prints.
struct Printer {
  static constexpr bool talk = true;
  console::Writer write;
  void* user;
  bool progress;    // the progress table
  bool refinement;  // the refinement reports
  bool debug;       // the factorization and solution diagnostics
  int print(const char* format, ...) const VORTA_PRINTF_FORMAT(2, 3);
};

// A solve that prints nothing carries no printing code at all.
struct Silent {
  static constexpr bool talk = false;
};

}  // namespace vorta::core
