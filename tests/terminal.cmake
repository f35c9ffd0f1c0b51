# The terminal host: unit tests and real terminal sessions of build/zor under tmux.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
zor_test(host/terminal/terminal_test zor_terminal_host zor_app GIF::GIF PNG::PNG ZLIB::ZLIB)
add_dependencies(terminal_test zor)
# What a whole run in a terminal leaves on the user's screen.
zor_test(e2e/terminal_screen_test zor_app)
add_dependencies(terminal_screen_test zor)
