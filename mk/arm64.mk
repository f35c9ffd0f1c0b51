# The 64-bit ARM package (a Raspberry Pi 4 or 5 with the 64-bit OS, ARM
# laptops and servers). On an x86-64 machine `make package ARCH=arm64`
# cross-builds it with Debian's cross compiler against Debian's arm64
# libraries (multiarch); on an arm64 machine ARCH is already arm64 and the
# build is the native one. make test builds the package beside the native
# tree, so that ctest runs it under qemu-aarch64 against the native build.
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null || echo amd64)
ARCH ?= $(NATIVE_ARCH)
ARM64_BUILD ?= $(BUILD)-arm64
ARM64_CMAKE_FLAGS ?= $(filter -DZOR_WERROR=%,$(CMAKE_FLAGS))
ARM64_VERSION := $(shell sed -n 's/^project.zor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

ifneq ($(ARCH),$(NATIVE_ARCH))
PACKAGE_BUILD = build-package-$(ARCH)
PACKAGE_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/linux-$(ARCH).cmake)
PACKAGE_LISTS = cross-$(ARCH)
ifeq ($(wildcard cmake/linux-$(ARCH).cmake),)
$(error ARCH=$(ARCH): zor cross-builds only for arm64 (cmake/linux-arm64.cmake))
endif
endif

.PHONY: arm64-package

# The package as `make package ARCH=arm64` makes it, in its own tree.
arm64-package: setup-demo
	@tools/install-deps package cross-arm64
	@[ -f $(ARM64_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ARM64_BUILD) -G Ninja -DZOR_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/linux-arm64.cmake) $(ARM64_CMAKE_FLAGS)
	@cmake --build $(ARM64_BUILD) --target zor zor_icons zor_docs
	@cd $(ARM64_BUILD) && env -u DESTDIR cpack -G DEB >/dev/null

ifeq ($(NATIVE_ARCH),amd64)
test: arm64-package
test: export ZOR_ARM64_DEB = $(abspath $(ARM64_BUILD))/zor_$(ARM64_VERSION)_arm64.deb
endif
