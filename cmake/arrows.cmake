# The arrows between the folders, held by the build. There is no global
# include path: each library exposes its own folder's headers, by their path
# from the top ("platform/vga.h"), to itself and to the targets that link it,
# so a file can include only what its target links. A PUBLIC link passes a
# library's headers on to the dependents, a PRIVATE one keeps them inside.
# The links in each folder's CMakeLists.txt are the one statement of the
# arrows; tools/include_check reads them back from the map written here.
#
# ZOR_ROOT is the top of the source tree (the web build's project lies below it).

# zor_headers(<target> [<folder>...]): exposes the *.h files of each folder
# (relative to ZOR_ROOT; default the current one) through <target>, and files
# the folders and what <target> may include in the include map.
function(zor_headers target)
  set(folders ${ARGN})
  if(NOT folders)
    file(RELATIVE_PATH here ${ZOR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    set(folders ${here})
  endif()
  set(exposed ${CMAKE_BINARY_DIR}/exposed/${target})
  file(REMOVE_RECURSE ${exposed})
  foreach(folder ${folders})
    file(MAKE_DIRECTORY ${exposed}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${ZOR_ROOT}/${folder}/*.h)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${exposed}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${exposed})
    set(seen INTERFACE_INCLUDE_DIRECTORIES)
  else()
    target_include_directories(${target} PUBLIC ${exposed})
    set(seen INCLUDE_DIRECTORIES)
  endif()
  foreach(folder ${folders})
    set_property(GLOBAL APPEND_STRING PROPERTY ZOR_INCLUDE_MAP
                 "${folder}\t$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,|>\t$<JOIN:$<TARGET_PROPERTY:${target},${seen}>,|>\n")
  endforeach()
endfunction()

# zor_third_party(<target> <header>...): the headers of libraries from outside
# the tree (giflib's gif_lib.h, libpng's png.h, ...) that the sources of
# <target>'s folder may include. A header named here is closed to every
# folder whose target does not name it; the include check holds that, since
# the system's include folder lets any file reach it.
function(zor_third_party target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zor_third_party: no target ${target}")
  endif()
  file(RELATIVE_PATH here ${ZOR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN ARGN "|" headers)
  set_property(GLOBAL APPEND_STRING PROPERTY ZOR_INCLUDE_MAP "${here}\t\t\t${headers}\n")
endfunction()

# Writes the include map, one line a folder: the folder, its target's
# sources, every include directory the target compiles with, and the
# outside libraries' headers it may include (fields apart by tabs, items by
# "|"; a folder may have several lines). Called once, after every target.
function(zor_write_include_map)
  get_property(map GLOBAL PROPERTY ZOR_INCLUDE_MAP)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/include-map.txt CONTENT "${map}")
endfunction()
