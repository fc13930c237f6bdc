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

// Kept by the linker even where nothing calls it (--gc-sections on ELF,
// -dead_strip on Mach-O): the utilities ride in the plug-ins unreferenced.
#if defined(__GNUC__) && defined(__ELF__)
#define VORTA_KEEP __attribute__((used, retain))
#elif defined(__GNUC__) && defined(__APPLE__)
#define VORTA_KEEP __attribute__((used))
#else
#define VORTA_KEEP
#endif
