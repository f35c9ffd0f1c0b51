# The web page: its key mapping natively, and the built page (make web) in
# headless Chromium. `make test` builds the page and the test's node_modules
# first (mk/web.mk); ZOR_WEB_DIR names the built page when it is not build-web.
# The page's key mapping and its picture, built natively for their unit
# tests: only keys.h and page_picture.h of host/web are exposed, the rest of
# the folder is the web build's.
add_library(zor_web_keys ${CMAKE_SOURCE_DIR}/host/web/keys.cpp ${CMAKE_SOURCE_DIR}/host/web/page_picture.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/exposed/zor_web_keys/host/web)
foreach(header keys.h page_picture.h)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/host/web/${header} ${CMAKE_BINARY_DIR}/exposed/zor_web_keys/host/web/${header}
       SYMBOLIC)
endforeach()
target_include_directories(zor_web_keys PUBLIC ${CMAKE_BINARY_DIR}/exposed/zor_web_keys)
target_link_libraries(zor_web_keys PUBLIC zor_platform zor_frame PRIVATE zor_font)
add_executable(web_keys_test host/web/keys_test.cpp host/web/page_picture_test.cpp)
target_link_libraries(web_keys_test PRIVATE zor_web_keys GTest::gtest GTest::gtest_main)
gtest_discover_tests(web_keys_test DISCOVERY_TIMEOUT 30)

find_program(ZOR_NODE NAMES node nodejs)
if(ZOR_NODE)
  add_test(NAME web_page COMMAND ${ZOR_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/page_test.mjs)
  add_test(NAME web_serve COMMAND ${ZOR_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/serve_test.mjs)
else()
  # Without Node.js the page and its server cannot be tried: skipped, or
  # failed in CI.
  foreach(web_test web_page web_serve)
    add_test(NAME ${web_test} COMMAND sh -c
             "echo '${web_test}: node not found'; [ \"$CI\" != true ] && exit 77; exit 1")
  endforeach()
endif()
set_tests_properties(web_page web_serve PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# The page's fire step (WebAssembly SIMD) against the literal rules, in Node.js:
# fire_step_wasm.js from the page's build folder (ZOR_WEB_BUILD, default
# build-web); skipped without it, failed in CI.
add_test(NAME web_fire_step COMMAND sh -c [=[
  dir="${ZOR_WEB_BUILD:-$0/build-web}"
  if [ ! -f "$dir/fire_step_wasm.js" ] || ! command -v node >/dev/null; then
    echo "web fire step test: no node or no $dir/fire_step_wasm.js (make web builds it)"
    [ "$CI" != true ] && exit 77; exit 1
  fi
  exec node "$dir/fire_step_wasm.js" check]=] ${CMAKE_SOURCE_DIR})
set_tests_properties(web_fire_step PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
