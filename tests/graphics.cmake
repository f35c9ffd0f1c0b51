# Images in the terminal: the query's answers, the pictures decoded again by
# libsixel and zlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SIXEL REQUIRED IMPORTED_TARGET libsixel)
find_package(ZLIB REQUIRED)
zor_test(host/terminal/graphics_test zor_terminal_host PkgConfig::SIXEL ZLIB::ZLIB)
# Whole runs in a terminal that answers as it is told.
zor_test(e2e/graphics_e2e_test zor_terminal_host util)
add_dependencies(graphics_e2e_test zor)
