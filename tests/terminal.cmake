# The terminal host: its unit tests.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
zor_test(host/terminal/terminal_test zor_terminal_host zor_app GIF::GIF PNG::PNG ZLIB::ZLIB)
# Real terminal sessions of build/zor: under tmux, and on a pseudo-terminal the test plays.
zor_test(e2e/terminal_e2e_test zor_terminal_host zor_app GIF::GIF PNG::PNG ZLIB::ZLIB util)
add_dependencies(terminal_e2e_test zor)
# What a whole run in a terminal leaves on the user's screen.
zor_test(e2e/terminal_screen_test zor_app)
add_dependencies(terminal_screen_test zor)
