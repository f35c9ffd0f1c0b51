# The terminal host: unit tests and real terminal sessions of build/zor under tmux.
zor_test(host/terminal/terminal_test zor_terminal_host zor_app GIF::GIF)
add_dependencies(terminal_test zor)
