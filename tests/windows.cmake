# The Windows build (make windows) under Wine. One test process for every
# case, so that Wine's prefix is set up once; skipped without Wine or the
# build, failed in CI.
add_executable(windows_test windows_test.cpp)
target_link_libraries(windows_test PRIVATE zor_test_e2e GTest::gtest)
target_compile_definitions(windows_test PRIVATE
  ZOR_BINARY="$<TARGET_FILE:zor>"
  ZOR_DATA="${CMAKE_SOURCE_DIR}/data"
  ZOR_WINDOWS_EXE="${CMAKE_SOURCE_DIR}/build-windows/zor.exe")
add_dependencies(windows_test zor)
add_test(NAME windows_wine COMMAND windows_test)
set_tests_properties(windows_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
