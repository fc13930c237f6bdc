# The utilities keep static state; the checks of the state at load re-run
# themselves in a fresh process of the binary, so they hold however it is run.
add_executable(vorta_util_tests ${CMAKE_CURRENT_LIST_DIR}/test_util.cpp)
target_link_libraries(vorta_util_tests PRIVATE vorta_util GTest::gtest_main)
gtest_discover_tests(vorta_util_tests PROPERTIES TIMEOUT ${VORTA_TEST_TIMEOUT})
