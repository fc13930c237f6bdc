# Hardening builds: every target with AddressSanitizer and UndefinedBehavior-
# Sanitizer, any report fatal (VORTA_SANITIZE), and on top of that the
# coverage hooks and the libFuzzer target of the gateway (VORTA_FUZZ, clang).
# Both are for a build folder of their own, e.g.
#   cmake -S . -B build-sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVORTA_FUZZ=ON

option(VORTA_SANITIZE "Build every target with ASan and UBSan; any report stops the program" OFF)
option(VORTA_FUZZ "Also build the gateway fuzzer (clang; turns VORTA_SANITIZE on)" OFF)

# Data races in the threaded batch: ThreadSanitizer on its own (it cannot be
# combined with ASan), for a folder that builds only vorta_batch_tests, e.g.
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVORTA_TSAN=ON
option(VORTA_TSAN "Build with ThreadSanitizer (clang or gcc); any report stops the program" OFF)
if(VORTA_TSAN)
  if(VORTA_SANITIZE OR VORTA_FUZZ)
    message(FATAL_ERROR "VORTA_TSAN cannot be combined with VORTA_SANITIZE or VORTA_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
  return()
endif()

if(VORTA_FUZZ AND NOT VORTA_SANITIZE)
  set(VORTA_SANITIZE ON CACHE BOOL "" FORCE)
endif()
if(NOT VORTA_SANITIZE)
  return()
endif()
if(MSVC)
  message(FATAL_ERROR "VORTA_SANITIZE needs clang or gcc")
endif()
if(VORTA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VORTA_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
endif()

set(VORTA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${VORTA_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
add_link_options(${VORTA_SANITIZER_FLAGS})

# The plug-ins link with --no-undefined, and clang's static runtime goes into
# executables only: take the shared one, found through the rpath. (gcc links
# its shared runtime by default.)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${asan_runtime}")
    message(FATAL_ERROR "no shared ASan runtime for ${CMAKE_CXX_COMPILER} (Debian: libclang-rt-14-dev)")
  endif()
  get_filename_component(asan_runtime_dir "${asan_runtime}" DIRECTORY)
  add_link_options(-shared-libsan -Wl,-rpath,${asan_runtime_dir})
endif()

if(VORTA_FUZZ)
  # Coverage counters in everything the fuzzer can reach, plug-ins and
  # stand-in host included; other programs get the runtime's no-op hooks.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
