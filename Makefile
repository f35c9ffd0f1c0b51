# make run: set up, build and run the demo in data/.  make test: every test.
# make install, make package: the demo on this machine, or as a Debian package.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
PACKAGE_BUILD ?= build-package
# The package lists the demo alone needs, to build and to run it.
DEMO_LISTS = core window

.PHONY: all setup setup-demo configure configure-demo build run test install uninstall package clean

all: build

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

run: configure-demo
	@cmake --build $(BUILD) --target zor
	cd data && ../$(BUILD)/zor

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

# The installed menu entry and usage name the prefix, so it is set at
# configure time.
install: configure-demo
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) --target zor zor_icons
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# Removes what the last `make install` put in place (under the same
# DESTDIR), and zor's own folders.
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rm -f --
	@sed -n 's|^\(.*/zor\)/[^/]*$$|$(DESTDIR)\1|p' $(BUILD)/install_manifest.txt | sort -u | \
	  xargs -r -d '\n' rmdir --ignore-fail-on-non-empty --

package: setup-demo
	@tools/install-deps package
	@[ -f $(PACKAGE_BUILD)/CMakeCache.txt ] || cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DZOR_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	@cmake --build $(PACKAGE_BUILD) --target zor zor_icons
	@cd $(PACKAGE_BUILD) && cpack -G DEB
	@cp $(PACKAGE_BUILD)/zor_*.deb .
	@ls zor_*.deb

clean:
	rm -rf $(BUILD)

# Further targets (bench, fuzz, web, ...) live in mk/.
-include mk/*.mk
