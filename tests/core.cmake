zor_test(platform_test zor_platform)
zor_test(fire_test zor_fire)

# The step as ARM processors run it (NEON), cross-built and run under
# user-mode emulation against the literal rules. Skipped without the cross
# compiler or the emulator, failed so in CI.
add_test(NAME arm_fire_step COMMAND sh -c [=[
  set -e
  if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64 >/dev/null; then
    echo "arm fire step test: needs aarch64-linux-gnu-g++ and qemu-aarch64 (tools/install-deps cross-arm64)"
    [ "$CI" != true ] && exit 77
    exit 1
  fi
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  aarch64-linux-gnu-g++ -std=c++20 -O2 -static -Wall -Wextra -Werror -I"$1" \
    "$1/fire/fire.cpp" "$1/fire/simd/simd_step.cpp" "$1/tests/fire_step_check.cpp" -o "$out/fire_step"
  qemu-aarch64 "$out/fire_step" check]=] sh ${CMAKE_SOURCE_DIR})
set_tests_properties(arm_fire_step PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# The fire built with the plain step alone (ZOR_FIRE_PLAIN), as on a
# processor without vectors, against the literal rules.
add_executable(plain_fire_step_check fire_step_check.cpp ${CMAKE_SOURCE_DIR}/fire/fire.cpp)
target_compile_definitions(plain_fire_step_check PRIVATE ZOR_FIRE_PLAIN)
target_link_libraries(plain_fire_step_check PRIVATE zor_test_support)
target_include_directories(plain_fire_step_check PRIVATE $<TARGET_PROPERTY:zor_fire,INTERFACE_INCLUDE_DIRECTORIES>)
add_test(NAME plain_fire_step COMMAND plain_fire_step_check check)
zor_test(run_test zor_app zor_run zor_display zor_fire zor_hosts)
