# Images in the terminal: the query's answers, the pictures decoded again by
# libsixel and libpng, whole runs in a terminal that answers as it is told.
find_package(PNG REQUIRED)
zor_test(host/terminal/graphics_test zor_terminal_host PkgConfig::SIXEL PNG::PNG util)
add_dependencies(graphics_test zor)
