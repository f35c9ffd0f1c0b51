# Faults injected under the file layer during whole loads, and hostile
# palette files against the built program.
zor_test(hardening_test zor_palette zor_run GIF::GIF)
add_dependencies(hardening_test zor)
