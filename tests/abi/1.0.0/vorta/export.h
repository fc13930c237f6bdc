/* Marks what the vorta library exports: dllexport while the Windows DLL is
 * built, dllimport for its users (VORTA_SHARED), nothing for the static
 * library; elsewhere default visibility, the rest of the library being hidden. */
#ifndef VORTA_EXPORT_H
#define VORTA_EXPORT_H

#if defined(_WIN32)
#if defined(VORTA_BUILDING_SHARED)
#define VORTA_API __declspec(dllexport)
#elif defined(VORTA_SHARED)
#define VORTA_API __declspec(dllimport)
#else
#define VORTA_API
#endif
#else
#define VORTA_API __attribute__((visibility("default")))
#endif

#endif
