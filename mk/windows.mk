# make windows: zor.exe and zor.com for 64-bit Windows, cross-built with
# mingw-w64 (static programs, no DLL beside the system's own), packed with
# the palette, the README and the licences in zor-VERSION-windows-x64.zip,
# and installed by zor-VERSION-windows-x64-setup.exe. make test builds them
# too, so that ctest runs them under Wine.
# Beside the native build, named after it, as the page is (mk/web.mk).
WINDOWS_BUILD ?= $(BUILD)-windows
# Only the warning setting carries over from the native flags.
WINDOWS_CMAKE_FLAGS ?= $(filter -DZOR_WERROR=%,$(CMAKE_FLAGS))
ZOR_VERSION := $(shell sed -n 's/^project.zor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WINDOWS_ZIP = zor-$(ZOR_VERSION)-windows-x64.zip
WINDOWS_STAGE = $(WINDOWS_BUILD)/zip/zor-$(ZOR_VERSION)-windows-x64

.PHONY: windows windows-exe

# The native generators of the screen fonts and the icon (they must run
# where they are built), in a small native tree of their own: the Windows
# build needs the Windows list of packages alone, and none of the native
# hosts or tests.
WINDOWS_TOOLS ?= $(WINDOWS_BUILD)-tools
windows-exe:
	@tools/install-deps windows
	@[ -f $(WINDOWS_TOOLS)/CMakeCache.txt ] || cmake -S desktop/windows/tools -B $(WINDOWS_TOOLS) -G Ninja >/dev/null
	@cmake --build $(WINDOWS_TOOLS)
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/windows-x64.cmake) -DCMAKE_BUILD_TYPE=Release \
	  -DZOR_FONT_DATA=$(abspath $(WINDOWS_TOOLS))/platform/font/font_data.cpp \
	  -DZOR_WINDOWS_ICON=$(abspath $(WINDOWS_TOOLS))/icons/zor.ico $(WINDOWS_CMAKE_FLAGS)
	@cmake --build $(WINDOWS_BUILD)

# What the zip and the installer hold, staged: text files with CR LF line
# ends, as Windows' own editors expect; the programs (stripped as they are
# linked); the licences of everything linked into them; fixed file times
# and modes, so that the same tree packs the same bytes.
WINDOWS_LICENSES = /usr/share/common-licenses/GPL-2:GPL-2 /usr/share/common-licenses/GPL-3:GPL-3 \
  /usr/share/doc/mingw-w64-common/copyright:mingw-w64 \
  /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright:gcc-runtime \
  /usr/share/doc/libz-mingw-w64/copyright:zlib
WINDOWS_SETUP = zor-$(ZOR_VERSION)-windows-x64-setup.exe

.PHONY: windows-stage windows-setup
windows-stage: windows-exe
	@rm -rf $(WINDOWS_BUILD)/zip
	@mkdir -p $(WINDOWS_STAGE)/licenses
	@cp $(WINDOWS_BUILD)/zor.exe $(WINDOWS_BUILD)/zor.com $(WINDOWS_STAGE)/
	@cp data/zor.pal $(WINDOWS_STAGE)/zor.pal
	@sed 's/$$/\r/' desktop/windows/README.txt > $(WINDOWS_STAGE)/README.txt
	@sed 's/$$/\r/' LICENSE > $(WINDOWS_STAGE)/LICENSE.txt
	@sed 's/$$/\r/' desktop/windows/NOTICE.txt > $(WINDOWS_STAGE)/NOTICE.txt
	@for pair in $(WINDOWS_LICENSES); do \
	  sed 's/$$/\r/' "$${pair%%:*}" > "$(WINDOWS_STAGE)/licenses/$${pair##*:}.txt" || exit 1; done
	@chmod -R u=rwX,go=rX $(WINDOWS_STAGE)
	@find $(WINDOWS_STAGE) -exec touch -h -d '2026-01-01 00:00:00 UTC' {} +

# The installer (NSIS, a 64-bit one), beside the Windows build; it stores
# the staged files' fixed times, and so is the same bytes every build too.
windows-setup: windows-stage
	@makensis -V2 -DVERSION=$(ZOR_VERSION) -DSTAGE=$(abspath $(WINDOWS_STAGE)) \
	  -DOUTFILE=$(abspath $(WINDOWS_BUILD))/$(WINDOWS_SETUP) desktop/windows/zor.nsi

# The zip, its names in a fixed order, and the installer.
windows: windows-setup
	@rm -f $(WINDOWS_ZIP)
	@cd $(WINDOWS_BUILD)/zip && find zor-$(ZOR_VERSION)-windows-x64 | LC_ALL=C sort | \
	  TZ=UTC zip -q -X -D -@ $(abspath $(WINDOWS_ZIP))
	@cp $(WINDOWS_BUILD)/$(WINDOWS_SETUP) $(WINDOWS_SETUP)
	@ls $(WINDOWS_ZIP) $(WINDOWS_SETUP)

test: windows-setup
test: export ZOR_WINDOWS_EXE = $(abspath $(WINDOWS_BUILD))/zor.exe
test: export ZOR_WINDOWS_SETUP = $(abspath $(WINDOWS_BUILD))/$(WINDOWS_SETUP)
bench: windows-exe
