# The Windows build (make windows) under Wine. One test process for every
# case, so that Wine's prefix is set up once; skipped without Wine or the
# build, failed in CI.
add_executable(windows_test e2e/windows_e2e_test.cpp)
target_link_libraries(windows_test PRIVATE zor_window_common zor_test_e2e GTest::gtest GIF::GIF PNG::PNG)
target_compile_definitions(windows_test PRIVATE
  ZOR_BINARY="$<TARGET_FILE:zor>"
  ZOR_DATA="${CMAKE_SOURCE_DIR}/data"
  ZOR_VERSION="${PROJECT_VERSION}"
  ZOR_WINDOWS_EXE="${CMAKE_SOURCE_DIR}/build-windows/zor.exe")
add_dependencies(windows_test zor)
add_test(NAME windows_wine COMMAND windows_test)
set_tests_properties(windows_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# Its screenshot bytes, made with zlib, read back with libpng.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
# Only png.h of host/win32 is exposed, the rest of the folder is the Windows build's.
add_library(zor_win32_png ${CMAKE_SOURCE_DIR}/host/win32/png.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/exposed/zor_win32_png/host/win32)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/host/win32/png.h ${CMAKE_BINARY_DIR}/exposed/zor_win32_png/host/win32/png.h
     SYMBOLIC)
target_include_directories(zor_win32_png PUBLIC ${CMAKE_BINARY_DIR}/exposed/zor_win32_png)
target_link_libraries(zor_win32_png PUBLIC zor_frame PRIVATE zor_capture ZLIB::ZLIB)
add_executable(win32_png_test host/win32/png_test.cpp)
target_link_libraries(win32_png_test PRIVATE zor_win32_png PNG::PNG GTest::gtest GTest::gtest_main)
gtest_discover_tests(win32_png_test DISCOVERY_TIMEOUT 30)
