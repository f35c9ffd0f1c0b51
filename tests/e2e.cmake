# End-to-end runs of the built program.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(demo_e2e_test e2e/demo_e2e_test.cpp)
target_link_libraries(demo_e2e_test PRIVATE zor_platform zor_font zor_test_support zor_test_e2e GIF::GIF PNG::PNG ZLIB::ZLIB GTest::gtest GTest::gtest_main)
target_compile_definitions(demo_e2e_test PRIVATE ZOR_BINARY="$<TARGET_FILE:zor>" ZOR_DATA="${CMAKE_SOURCE_DIR}/data")
add_dependencies(demo_e2e_test zor)
gtest_discover_tests(demo_e2e_test DISCOVERY_TIMEOUT 30)

# How whole runs end: exit statuses, end signals at the slowest speed, lines
# on standard error, without a display and on a pseudo-terminal.
add_executable(run_end_test e2e/run_end_test.cpp)
target_link_libraries(run_end_test PRIVATE zor_test_support zor_test_e2e GIF::GIF PNG::PNG ZLIB::ZLIB util
                                           GTest::gtest GTest::gtest_main)
target_compile_definitions(run_end_test PRIVATE ZOR_BINARY="$<TARGET_FILE:zor>" ZOR_DATA="${CMAKE_SOURCE_DIR}/data")
add_dependencies(run_end_test zor)
gtest_discover_tests(run_end_test DISCOVERY_TIMEOUT 30)

# Whole runs in a window under Xvfb (and weston), and in terminals that show
# images there.
find_package(X11 REQUIRED)
zor_test(e2e/window_e2e_test zor_window_host zor_capture zor_app zor_font PkgConfig::SDL2 PNG::PNG ZLIB::ZLIB X11::X11 X11::Xfixes GIF::GIF)
target_sources(window_e2e_test PRIVATE e2e/window_x11.cpp)
add_dependencies(window_e2e_test zor)
# A run from the installed menu entry installs the build first.
target_compile_definitions(window_e2e_test PRIVATE ZOR_BUILD_DIR="${CMAKE_BINARY_DIR}" ZOR_PREFIX="${CMAKE_INSTALL_PREFIX}")
add_dependencies(window_e2e_test zor_icons)
