// Console output of the records layer and the utilities. They print through
// console::write, whose backend is chosen at link time: the plug-ins hand
// the text to the host's print routine (gateway/console_mex.cpp), the
// libraries to a sink of the caller's choice (standard output by default,
// console/stdio.cpp). The solve itself prints only through the Printer it is
// given.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "solver/macros.h"

namespace vorta::console {

// Receives each formatted piece of text, with the pointer its owner gave.
using Writer = void (*)(void* user, const char* text, std::size_t length);

// printf-style into `to`; returns what the formatting produced.
int vprint(Writer to, void* user, const char* format, std::va_list args);

// printf-style into console::write; returns what the formatting produced.
int print(const char* format, ...) VORTA_PRINTF_FORMAT(1, 2);

// Defined by the console backend.
void write(const char* text, std::size_t length);

// Libraries only: text goes to `sink` from now on; nullptr restores standard
// output.
using Sink = void (*)(const char* text, std::size_t length);
void set_sink(Sink sink);

}  // namespace vorta::console
