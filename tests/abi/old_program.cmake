# A program built against vorta 1.0.0 (its headers, and a library with its
# SONAME and symbol versions) next to this build's library:
#   cmake -DCC=<cc> -DREADELF=<readelf> -DSOURCE_DIR=<tests/abi> -DWORK=<dir> -DLIBRARY=<libvorta.so>
#         -DINCLUDE=<include> -DGENERATED_INCLUDE=<build/include> -P old_program.cmake
# It must fail to load (the SONAME went up with the layout of vorta_settings),
# never run; the same source built against this tree's headers runs.
cmake_minimum_required(VERSION 3.20)

foreach(var CC READELF SOURCE_DIR WORK LIBRARY INCLUDE GENERATED_INCLUDE)
  if(NOT ${var})
    message(FATAL_ERROR "-D${var}=... is required")
  endif()
endforeach()
# A cross tree runs the programs under its emulator (EMULATOR, its words
# joined by |).
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/old ${WORK}/new)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
endfunction()

set(old_headers -I${SOURCE_DIR}/1.0.0)
run(${CC} -shared -fPIC ${old_headers} -Wl,-soname,libvorta.so.1
    -Wl,--version-script=${SOURCE_DIR}/library_1_0.map
    ${SOURCE_DIR}/library_1_0.c -o ${WORK}/old/libvorta.so.1)
file(CREATE_LINK libvorta.so.1 ${WORK}/old/libvorta.so SYMBOLIC)
run(${CC} ${old_headers} ${SOURCE_DIR}/old_program.c -L${WORK}/old -lvorta -o ${WORK}/old_program)

# Only this build's library on the path, under its SONAME, as an install
# lays it out (a build folder may still hold an older build's files).
file(MAKE_DIRECTORY ${WORK}/lib)
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "no SONAME in ${LIBRARY}")
endif()
set(soname ${CMAKE_MATCH_1})
file(COPY_FILE ${LIBRARY} ${WORK}/lib/${soname})
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK}/lib ${emulator} ${WORK}/old_program
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "libvorta\\.so\\.1")
  message(FATAL_ERROR "the 1.0.0 program did not fail to load (${rc}):\n${out}${err}")
endif()
message(STATUS "1.0.0 program against ${soname}: does not load (${err})")

set(new_headers -I${INCLUDE} -I${GENERATED_INCLUDE})
file(CREATE_LINK ${soname} ${WORK}/lib/libvorta.so SYMBOLIC)
run(${CC} ${new_headers} ${SOURCE_DIR}/old_program.c -L${WORK}/lib -lvorta -Wl,-rpath,${WORK}/lib
    -o ${WORK}/new_program)
execute_process(COMMAND ${emulator} ${WORK}/new_program RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "t = \\(0\\.750, 0\\.000\\)")
  message(FATAL_ERROR "rebuilt against this tree's headers it did not run (${rc}):\n${out}${err}")
endif()
message(STATUS "rebuilt against this tree: ${out}")
