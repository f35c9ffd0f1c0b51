# Cross-building for 64-bit ARM Linux (a Raspberry Pi 4 or 5 with the 64-bit
# OS, ARM laptops and servers) with Debian's cross compiler, against the
# arm64 libraries of Debian's multiarch (make package ARCH=arm64):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
# The tools the build runs itself (the font and icon makers) are built for
# ARM too and run under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZOR_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZOR_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZOR_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZOR_TRIPLET})
find_program(ZOR_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOR_QEMU_AARCH64})
# Headers and libraries from the multiarch folders only; programs from here.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZOR_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# The package's architecture, as Debian names it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
