zor_test(platform_test zor_platform)
zor_test(fire_test zor_fire)

# The step as ARM processors run it (NEON), cross-built and run under
# user-mode emulation against the literal rules. Skipped without the cross
# compiler or the emulator, failed so in CI.
add_test(NAME arm_fire_step COMMAND sh -c [=[
  set -e
  if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64 >/dev/null; then
    echo "arm fire step test: needs aarch64-linux-gnu-g++ and qemu-aarch64 (tools/install-deps tests)"
    [ "$CI" != true ] && exit 77
    exit 1
  fi
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  aarch64-linux-gnu-g++ -std=c++20 -O2 -static -Wall -Wextra -Werror -I"$1" \
    "$1/fire/fire.cpp" "$1/tests/fire_step_check.cpp" -o "$out/fire_step"
  qemu-aarch64 "$out/fire_step" check]=] sh ${CMAKE_SOURCE_DIR})
set_tests_properties(arm_fire_step PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
zor_test(run_test zor_app zor_run zor_display zor_fire zor_hosts)
