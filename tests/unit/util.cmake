# The utilities keep static state, and some expectations hold only for the
# state at load: discovery runs every test in a process of its own.
add_executable(vorta_util_tests ${CMAKE_CURRENT_LIST_DIR}/test_util.cpp)
target_link_libraries(vorta_util_tests PRIVATE vorta_util GTest::gtest_main)
gtest_discover_tests(vorta_util_tests)
