// Console output of the solver and the utilities. Which console receives the
// text is decided at link time: the plug-ins hand it to the host's print
// routine, the C++ library to a sink of the caller's choice (standard output
// by default).
#pragma once

#include <cstddef>

#if defined(__GNUC__)
#define VORTA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VORTA_PRINTF_FORMAT
#endif

namespace vorta {

// printf-style; returns what the formatting produced (callers ignore it).
int console_printf(const char* format, ...) VORTA_PRINTF_FORMAT;

// Receives each formatted piece of text; defined by the console backend.
void console_write(const char* text, std::size_t length);

// C++ library only: text goes to `sink` from now on; nullptr restores
// standard output.
using ConsoleSink = void (*)(const char* text, std::size_t length);
void set_console_sink(ConsoleSink sink);

}  // namespace vorta
