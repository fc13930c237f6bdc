// Compiler-specific attributes, in one place for every layer.
#pragma once

#if defined(__GNUC__)
// Every step inlined into the function: the workspace stays in registers.
#define VORTA_FLATTEN __attribute__((flatten))
#define VORTA_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VORTA_FLATTEN
#define VORTA_PRINTF_FORMAT(f, a)
#endif
