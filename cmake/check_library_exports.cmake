# Checks the binary interface of the shared library:
#   cmake -DFILE=<libvorta.so> -DNM=<nm> -DREADELF=<readelf> -DMAJOR=<n> -P check_library_exports.cmake
# - every defined dynamic symbol is a C function vorta_* or a name of the
#   public C++ interface (solve, solve_batch, batch_isa, version, Error's members,
#   typeinfo and vtable), all in the version VORTA_<major>;
# - every function of both interfaces is there;
# - its own imports need no glibc newer than the plug-ins' floor (2.28 on
#   x86-64, 2.17 on arm64);
# - the SONAME is libvorta.so.<major>.
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/host_interface.cmake)
foreach(var FILE NM READELF MAJOR)
  if(NOT ${var})
    message(FATAL_ERROR "-D${var}=... is required")
  endif()
endforeach()

set(required
  vorta_default_settings vorta_solve vorta_solve_batch vorta_check_settings vorta_error_message vorta_version
  _ZN5vorta7versionEv
  _ZN5vorta9batch_isaEv
  _ZN5vorta5solveILi1EEENS_6ResultIXT_EEERKNS_7ProblemIXT_EEERKNS_8SettingsE
  _ZN5vorta5solveILi2EEENS_6ResultIXT_EEERKNS_7ProblemIXT_EEERKNS_8SettingsE
  _ZN5vorta11solve_batchILi1EEEvmPKNS_7ProblemIXT_EEERKNS_8SettingsEPNS_6ResultIXT_EEE
  _ZN5vorta11solve_batchILi2EEEvmPKNS_7ProblemIXT_EEERKNS_8SettingsEPNS_6ResultIXT_EEE
  _ZN5vorta11solve_batchILi1EEEvmPKdS2_RKNS_8SettingsEPdS6_PNS_6StatusE
  _ZN5vorta11solve_batchILi2EEEvmPKdS2_RKNS_8SettingsEPdS6_PNS_6StatusE)
# Public names only: vorta::core::..., vorta::batch::... are not.
set(public_regex "^(vorta_[a-z_]+|_ZN5vorta(5solve|11solve_batch|13batch_threads|7version|9batch_isa|5Error)[A-Z].*|_ZT[ISV]N5vorta5ErrorE)$")

tool_lines(lines ${NM} -D --defined-only)
set(names)
set(failures)
foreach(line IN LISTS lines)
  # value type name@@version
  if(NOT line MATCHES "^[0-9a-f]* +([A-Za-z]) +([^ @]+)(@@?([^ ]+))?$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(version "${CMAKE_MATCH_4}")
  if(type STREQUAL "A" AND name STREQUAL "VORTA_${MAJOR}")
    continue()  # the version node itself
  endif()
  list(APPEND names "${name}")
  if(NOT name MATCHES "${public_regex}")
    list(APPEND failures "exports ${name}, which is not part of the public interface")
  elseif(NOT version STREQUAL "VORTA_${MAJOR}")
    list(APPEND failures "exports ${name} in version '${version}', not VORTA_${MAJOR}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "no dynamic symbols parsed from ${NM} -D --defined-only ${FILE}")
endif()
foreach(name IN LISTS required)
  if(NOT name IN_LIST names)
    list(APPEND failures "does not export ${name}")
  endif()
endforeach()

oldest_glibc(floor ${READELF})
tool_lines(undefined ${NM} -D --undefined-only)
set(too_new)
foreach(line IN LISTS undefined)
  if(line MATCHES "([^ ]+@GLIBC_([0-9.]+))$" AND CMAKE_MATCH_2 VERSION_GREATER floor)
    list(APPEND too_new "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(too_new)
  list(JOIN too_new " " shown)
  list(APPEND failures "needs glibc newer than ${floor}: ${shown}")
endif()

tool_lines(dynamic ${READELF} -d)
set(soname)
foreach(line IN LISTS dynamic)
  if(line MATCHES "\\(SONAME\\) +Library soname: <([^>]+)>")
    set(soname "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT soname STREQUAL "libvorta.so.${MAJOR}")
  list(APPEND failures "SONAME is '${soname}', not libvorta.so.${MAJOR}")
endif()

fail_on("${failures}")
list(LENGTH names count)
message(STATUS "${FILE}: SONAME ${soname}, ${count} public symbols, all in VORTA_${MAJOR}")
