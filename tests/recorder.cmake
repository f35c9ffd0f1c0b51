find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
zor_test(font_test zor_font)
zor_test(host/capture/recorder_test zor_capture zor_present zor_none_host zor_font zor_fire GIF::GIF PNG::PNG ZLIB::ZLIB)
# The PNG streams of the build without zlib, checked against zlib: its own
# half of the streams in place of the one zor_capture holds.
zor_test(host/capture/stored_zlib_test zor_capture ZLIB::ZLIB)
target_sources(stored_zlib_test PRIVATE ${CMAKE_SOURCE_DIR}/host/capture/zlib_stream_stored.cpp)
