# Images in the terminal: the query's answers, the pictures decoded again by
# libsixel and zlib, whole runs in a terminal that answers as it is told.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SIXEL REQUIRED IMPORTED_TARGET libsixel)
find_package(ZLIB REQUIRED)
zor_test(host/terminal/graphics_test zor_terminal_host PkgConfig::SIXEL ZLIB::ZLIB util)
add_dependencies(graphics_test zor)
