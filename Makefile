# make (no target): set up and build just the demo, as make run does.
# make run: that, and run the demo in data/.  make test: every test.
# make install, make package: the demo on this machine, or as a Debian package
# (make package ARCH=arm64: the package for 64-bit ARM).
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
PACKAGE_BUILD ?= build-package
# The package lists the demo alone needs, to build and to run it.
DEMO_LISTS = core window

.PHONY: all setup setup-demo configure configure-demo build build-demo run test install uninstall package clean

all: build-demo

setup:
	@tools/install-deps

setup-demo:
	@tools/install-deps $(DEMO_LISTS)

# Everything, tests included; a tree that `make run` configured without the
# tests gets them now.
configure: setup
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || grep -q '^ZOR_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -G Ninja -DZOR_TESTS=ON $(CMAKE_FLAGS); fi

# Just what the demo needs; a tree configured for everything stays so.
configure-demo: setup-demo
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G Ninja -DZOR_TESTS=OFF $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD)

build-demo: configure-demo
	@cmake --build $(BUILD) --target zor

run: build-demo
	cd data && ../$(BUILD)/zor

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

# The folder `make install` builds and installs from: the tree's own build,
# optimised unless configured as a Debug build, which gets an optimised
# build of its own beside it.
BUILD_TYPE = $(shell sed -n 's/^CMAKE_BUILD_TYPE:[^=]*=//p' "$(BUILD)/CMakeCache.txt" 2>/dev/null)
INSTALL_BUILD = $(BUILD)$(if $(filter Debug,$(BUILD_TYPE)),-release)

# The prefix, DESTDIR and the folders reach the recipes' shells as variables
# and are quoted there, so that spaces, | or & in them stay as they are.
install uninstall: export ZOR_MAKE_PREFIX = $(PREFIX)
install uninstall: export ZOR_MAKE_DESTDIR = $(DESTDIR)
install uninstall: export ZOR_MAKE_BUILD = $(INSTALL_BUILD)
package: export ZOR_MAKE_BUILD = $(PACKAGE_BUILD)

# The installed menu entry and usage name the prefix, so it is set at
# configure time. The binary is installed stripped.
install: configure-demo
	@cmake -S . -B "$$ZOR_MAKE_BUILD" $(if $(filter-out $(BUILD),$(INSTALL_BUILD)),-G Ninja -DZOR_TESTS=OFF \
	  $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release) -DCMAKE_INSTALL_PREFIX="$$ZOR_MAKE_PREFIX" >/dev/null
	@cmake --build "$$ZOR_MAKE_BUILD" --target zor zor_icons zor_docs
	DESTDIR="$$ZOR_MAKE_DESTDIR" cmake --install "$$ZOR_MAKE_BUILD" --strip

# Removes what the last `make install` put in place (under the same
# DESTDIR), and zor's own folders. The list of installed files is read line
# by line, each name quoted as it stands.
uninstall:
	@manifest="$$ZOR_MAKE_BUILD/install_manifest.txt"; \
	[ -f "$$manifest" ] || { echo "nothing installed from $$ZOR_MAKE_BUILD"; exit 1; }; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  echo "removing $$ZOR_MAKE_DESTDIR$$file"; rm -f -- "$$ZOR_MAKE_DESTDIR$$file" || exit 1; \
	done < "$$manifest"; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  folder="$${file%/*}"; \
	  case "$$folder" in */zor) rmdir --ignore-fail-on-non-empty -- "$$ZOR_MAKE_DESTDIR$$folder" 2>/dev/null || true;; esac; \
	done < "$$manifest"

# The package installs into /usr whatever PREFIX says; CPack stages its
# files itself, so a DESTDIR in the environment is not passed on. ARCH=arm64
# on an x86-64 machine cross-builds the arm64 package (mk/arm64.mk).
package: setup-demo
	@tools/install-deps package $(PACKAGE_LISTS)
	@[ -f "$$ZOR_MAKE_BUILD/CMakeCache.txt" ] || cmake -S . -B "$$ZOR_MAKE_BUILD" -G Ninja -DZOR_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr $(PACKAGE_TOOLCHAIN) $(CMAKE_FLAGS)
	@cmake --build "$$ZOR_MAKE_BUILD" --target zor zor_icons zor_docs
	@cd "$$ZOR_MAKE_BUILD" && env -u DESTDIR cpack -G DEB
	@cp "$$ZOR_MAKE_BUILD"/zor_*.deb .
	@ls zor_*.deb

clean:
	rm -rf $(BUILD)

# Further targets (bench, fuzz, web, ...) live in mk/.
-include mk/*.mk
