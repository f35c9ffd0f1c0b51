# The include check (tools/) on small trees of its own.
zor_test(include_check_test)
target_compile_definitions(include_check_test PRIVATE ZOR_INCLUDE_CHECK="$<TARGET_FILE:zor_include_check>")
add_dependencies(include_check_test zor_include_check)
