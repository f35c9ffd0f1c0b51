# The files a run writes: its recording's and its screenshots' target files.
add_executable(no_tmpfile support/no_tmpfile_main.cpp)
target_link_libraries(no_tmpfile PRIVATE zor_test_support)
zor_test(host/capture/target_file_test zor_capture zor_platform PNG::PNG)
target_compile_definitions(target_file_test PRIVATE NO_TMPFILE="$<TARGET_FILE:no_tmpfile>")

find_package(ZLIB REQUIRED)
add_executable(files_e2e_test e2e/files_e2e_test.cpp)
target_link_libraries(files_e2e_test PRIVATE zor_test_support zor_test_e2e GIF::GIF PNG::PNG ZLIB::ZLIB GTest::gtest GTest::gtest_main)
target_compile_definitions(files_e2e_test PRIVATE ZOR_BINARY="$<TARGET_FILE:zor>" NO_TMPFILE="$<TARGET_FILE:no_tmpfile>")
add_dependencies(files_e2e_test zor no_tmpfile)
gtest_discover_tests(files_e2e_test DISCOVERY_TIMEOUT 30)
