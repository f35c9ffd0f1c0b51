# The web page (make web): host/web's own project, compiled with Emscripten
# in ZOR_WEB_BUILD, as a target of this tree that depends on the targets
# making what the page takes from a native build: the screen fonts
# (zor_font's font_data.cpp, whose generator runs here) and the favicon
# (zor_icons' zor.ico). Not part of the default build; only where emcmake is
# installed and this tree is built for the machine it runs on.
find_program(ZOR_EMCMAKE emcmake)
if(NOT ZOR_EMCMAKE OR CMAKE_CROSSCOMPILING)
  return()
endif()
include(ExternalProject)
# Beside this build and named after it, as make web has it.
set(ZOR_WEB_BUILD ${CMAKE_BINARY_DIR}-web CACHE PATH "Where the web page is built")
# Emscripten's own tools need the Debian node modules (acorn and friends).
set(ZOR_WEB_NODE_PATH /usr/share/nodejs CACHE PATH "NODE_PATH for Emscripten's tools")
set(zor_web_env ${CMAKE_COMMAND} -E env NODE_PATH=${ZOR_WEB_NODE_PATH})
ExternalProject_Add(zor_web
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host/web
  BINARY_DIR ${ZOR_WEB_BUILD}
  CONFIGURE_COMMAND ${zor_web_env} ${ZOR_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G Ninja
    -DZOR_FONT_DATA=${CMAKE_BINARY_DIR}/platform/font/font_data.cpp
    -DZOR_FAVICON=${CMAKE_BINARY_DIR}/desktop/icons/zor.ico
    -DZOR_WERROR=${ZOR_WERROR}
  BUILD_COMMAND ${zor_web_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS zor_font zor_icons
  EXCLUDE_FROM_ALL ON
  USES_TERMINAL_BUILD ON)
