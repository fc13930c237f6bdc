cmake_minimum_required(VERSION 3.20)
# Checks that each layer includes only the layers below it (docs/design.md
# draws them): a header of a folder named in a quoted include must be one
# that folder's row allows. Run as cmake -DSOURCE_DIR=... -P check_layers.cmake.
set(allowed_console "console;solver/macros.h")
set(allowed_solver "solver;instances;console;vorta")
set(allowed_instances "instances;solver")
set(allowed_batch "batch;solver;console;vorta")
set(allowed_api "api;batch;solver;vorta")
set(allowed_gateway "gateway;solver;batch;console;vorta")
set(allowed_util "util;console;solver/macros.h")
set(allowed_python "python;vorta;solver/settings_table.h")

set(failures "")
foreach(layer console solver instances batch api gateway util python)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.c)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" folder "${header}")
      if(NOT folder IN_LIST allowed_${layer} AND NOT header IN_LIST allowed_${layer})
        string(APPEND failures "  ${source} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes across the layers' order:\n${failures}")
endif()
