# The window host: its pieces (whole runs in a window are in e2e.cmake).
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
zor_test(host/window/window_test zor_window_host zor_capture zor_app zor_font PkgConfig::SDL2 PNG::PNG ZLIB::ZLIB GIF::GIF)
