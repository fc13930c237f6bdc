# Every test has a time limit, so that a solve that loops fails in seconds
# rather than after CTest's default of 25 minutes. Tests that build or fuzz
# set a longer one of their own. Each folder that adds tests with add_test
# ends with vorta_test_timeouts(), which gives the others the default; the
# gtest_discover_tests calls pass it as a property of the tests they find.
if(VORTA_SANITIZE OR VORTA_TSAN OR CMAKE_CROSSCOMPILING)
  set(vorta_timeout_default 120)  # instrumented, or run under wine
else()
  set(vorta_timeout_default 30)
endif()
set(VORTA_TEST_TIMEOUT ${vorta_timeout_default} CACHE STRING
    "Seconds a test may run unless it sets a limit of its own")

# The tests of the calling folder without a limit get the default (CMake
# sets test properties only in the folder that added the test).
function(vorta_test_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${VORTA_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
