# The files a run writes: its recording's and its screenshots' target files.
add_executable(no_tmpfile support/no_tmpfile_main.cpp)
target_link_libraries(no_tmpfile PRIVATE zor_test_support)
zor_test(host/capture/target_file_test zor_capture zor_platform PNG::PNG)
target_compile_definitions(target_file_test PRIVATE NO_TMPFILE="$<TARGET_FILE:no_tmpfile>")
