# The installed files: `make install` into a temporary folder, checked the
# way a desktop, man and a user see them.
find_package(PNG REQUIRED)
add_executable(install_test e2e/install_test.cpp)
target_link_libraries(install_test PRIVATE zor_test_e2e PNG::PNG GIF::GIF GTest::gtest GTest::gtest_main)
target_compile_definitions(install_test PRIVATE ZOR_BUILD_DIR="${CMAKE_BINARY_DIR}"
  ZOR_PREFIX="${CMAKE_INSTALL_PREFIX}" ZOR_VERSION="${PROJECT_VERSION}" ZOR_DATA="${CMAKE_SOURCE_DIR}/data"
  ZOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(install_test zor zor_icons zor_docs)
gtest_discover_tests(install_test DISCOVERY_TIMEOUT 30)
