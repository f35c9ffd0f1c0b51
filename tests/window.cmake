# The window host: its pieces, and whole runs in a window under Xvfb.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(X11 REQUIRED)
zor_test(host/window/window_test zor_window_host zor_capture zor_app zor_font PkgConfig::SDL2 PNG::PNG ZLIB::ZLIB X11::X11 X11::Xfixes GIF::GIF)
target_sources(window_test PRIVATE host/window/window_x11.cpp)
add_dependencies(window_test zor)
# A run from the installed menu entry installs the build first.
target_compile_definitions(window_test PRIVATE ZOR_BUILD_DIR="${CMAKE_BINARY_DIR}" ZOR_PREFIX="${CMAKE_INSTALL_PREFIX}")
add_dependencies(window_test zor_icons)
