find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
zor_test(font_test zor_font)
zor_test(host/capture/recorder_test zor_capture zor_none_host zor_font zor_fire GIF::GIF PNG::PNG ZLIB::ZLIB)
