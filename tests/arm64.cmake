# The arm64 package (mk/arm64.mk) under qemu-aarch64, against the native
# build; skipped without qemu or the package, failed in CI.
add_executable(arm64_test e2e/arm64_test.cpp)
target_link_libraries(arm64_test PRIVATE zor_test_support zor_test_e2e GTest::gtest GTest::gtest_main)
target_compile_definitions(arm64_test PRIVATE
  ZOR_BINARY="$<TARGET_FILE:zor>"
  ZOR_DATA="${CMAKE_SOURCE_DIR}/data"
  ZOR_ARM64_DEB="${CMAKE_BINARY_DIR}-arm64/zor_${PROJECT_VERSION}_arm64.deb")
add_dependencies(arm64_test zor)
gtest_discover_tests(arm64_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
