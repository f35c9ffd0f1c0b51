# make windows: zor.exe for 64-bit Windows, cross-built with mingw-w64 (one
# static program, no DLL beside the system's own), packed with its palette,
# its README and the licence in zor-VERSION-windows-x64.zip. make test builds
# it too, so that ctest runs it under Wine.
# Beside the native build, named after it, as the page is (mk/web.mk).
WINDOWS_BUILD ?= $(BUILD)-windows
# Only the warning setting carries over from the native flags.
WINDOWS_CMAKE_FLAGS ?= $(filter -DZOR_WERROR=%,$(CMAKE_FLAGS))
ZOR_VERSION := $(shell sed -n 's/^project.zor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WINDOWS_ZIP = zor-$(ZOR_VERSION)-windows-x64.zip
WINDOWS_STAGE = $(WINDOWS_BUILD)/zip/zor-$(ZOR_VERSION)-windows-x64

.PHONY: windows windows-exe

# The screen fonts and the icon are made by the native build's generators
# (they must run where they are built), so the native tree is configured first.
windows-exe: configure
	@tools/install-deps windows
	@cmake --build $(BUILD) --target zor_font zor_icons
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/windows-x64.cmake) -DCMAKE_BUILD_TYPE=Release \
	  -DZOR_FONT_DATA=$(abspath $(BUILD))/platform/font/font_data.cpp \
	  -DZOR_WINDOWS_ICON=$(abspath $(BUILD))/desktop/icons/zor.ico $(WINDOWS_CMAKE_FLAGS)
	@cmake --build $(WINDOWS_BUILD)

# Text files with CR LF line ends, as Windows' own editors expect; the
# programs (stripped as they are linked); the licences of everything linked into them; fixed
# file times, modes and order, so that the same tree packs the same zip.
WINDOWS_LICENSES = /usr/share/common-licenses/GPL-2:GPL-2 /usr/share/common-licenses/GPL-3:GPL-3 \
  /usr/share/doc/mingw-w64-common/copyright:mingw-w64 \
  /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright:gcc-runtime \
  /usr/share/doc/libz-mingw-w64/copyright:zlib
windows: windows-exe
	@rm -rf $(WINDOWS_BUILD)/zip $(WINDOWS_ZIP)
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
	@cd $(WINDOWS_BUILD)/zip && find zor-$(ZOR_VERSION)-windows-x64 | LC_ALL=C sort | \
	  TZ=UTC zip -q -X -D -@ $(abspath $(WINDOWS_ZIP))
	@ls $(WINDOWS_ZIP)

test: windows-exe
test: export ZOR_WINDOWS_EXE = $(abspath $(WINDOWS_BUILD))/zor.exe
bench: windows-exe
