# The Windows build's two programs, made from the same sources: zor.exe, a
# desktop program (no console window opens with it: a double-click, a
# shortcut or `start` show the fire window alone), and zor.com, a console
# program, which cmd and PowerShell run when `zor` is typed (.COM comes
# before .EXE in PATHEXT): it waits, and its help, the console's picture and
# the closing lines stay in that console. Each needs no DLL beside the
# system's own, carries the icon, the version and the manifest, and is the
# same bytes every build (no link time stamp).
enable_language(RC)
set(ZOR_WINDOWS_ICON "" CACHE FILEPATH "The program's icon (zor.ico, made by the native build's zor_make_icons)")
if(NOT EXISTS "${ZOR_WINDOWS_ICON}")
  message(FATAL_ERROR "ZOR_WINDOWS_ICON must name the zor.ico a native build made (make windows passes it)")
endif()
string(REPLACE "." "," zor_version_commas "${PROJECT_VERSION}")
set(zor_resources ${CMAKE_CURRENT_BINARY_DIR}/zor.rc)
configure_file(${CMAKE_SOURCE_DIR}/desktop/windows/zor.rc.in ${zor_resources} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/desktop/windows/zor.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/zor.manifest @ONLY)
set_source_files_properties(${zor_resources} PROPERTIES OBJECT_DEPENDS
                            "${ZOR_WINDOWS_ICON};${CMAKE_CURRENT_BINARY_DIR}/zor.manifest")

target_sources(zor PRIVATE ${zor_resources})
set_target_properties(zor PROPERTIES WIN32_EXECUTABLE ON)

add_executable(zor_console main.cpp ${zor_resources})
target_link_libraries(zor_console PRIVATE zor_app zor_run zor_hosts zor_options)
set_target_properties(zor_console PROPERTIES OUTPUT_NAME zor SUFFIX .com RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
zor_headers(zor_console)

# Stripped as they are linked in a release build: strip run afterwards
# would write the time into the header again.
foreach(zor_program zor zor_console)
  target_link_options(${zor_program} PRIVATE -static -Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)
endforeach()
