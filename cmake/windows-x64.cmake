# Cross-building for 64-bit Windows with Debian's mingw-w64 (make windows):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake \
#         -DZOR_FONT_DATA=<native build>/platform/font/font_data.cpp
# The posix flavour of the compiler: its C++ threads are winpthreads, linked
# in statically with the rest of the runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOR_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZOR_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib linked in too: no zlib1.dll beside zor.exe.
set(ZLIB_USE_STATIC_LIBS ON)
