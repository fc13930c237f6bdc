// Console output of the solver and the utilities. The records layer and the
// utilities print through console_write, whose backend is chosen at link
// time: the plug-ins hand the text to the host's print routine, the C++
// library to a sink of the caller's choice (standard output by default). The
// solve itself prints only through the Printer it is given.
#pragma once

#include <cstdarg>
#include <cstddef>

#if defined(__GNUC__)
#define VORTA_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VORTA_PRINTF_FORMAT(f, a)
#endif

namespace vorta {

// Receives each formatted piece of text, with the pointer its owner gave.
using ConsoleWriter = void (*)(void* user, const char* text, std::size_t length);

// printf-style into `write`; returns what the formatting produced.
int console_vprintf(ConsoleWriter write, void* user, const char* format, std::va_list args);

// printf-style into console_write; returns what the formatting produced.
int console_printf(const char* format, ...) VORTA_PRINTF_FORMAT(1, 2);

// Defined by the console backend.
void console_write(const char* text, std::size_t length);

// C++ library only: text goes to `sink` from now on; nullptr restores
// standard output.
using ConsoleSink = void (*)(const char* text, std::size_t length);
void set_console_sink(ConsoleSink sink);

// Where a solve that may print sends its text, and what it prints.
struct Printer {
  static constexpr bool talk = true;
  ConsoleWriter write;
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

}  // namespace vorta
