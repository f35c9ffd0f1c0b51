# make web: the demo as a web page in $(WEB_PAGE) (index.html, zor.js with
# the WebAssembly inside, the palette in zor_palette.js, the service worker
# and the manifest), built with Emscripten. make serve: that page on
# http://127.0.0.1:$(WEB_PORT)/. make test also builds the page and the page
# test's node_modules, so that ctest runs the page in headless Chromium.
# Beside the native build, named after it (build-web for build), so that
# two trees built at once (BUILD=build-a, BUILD=build-b) build two pages.
WEB_BUILD ?= $(BUILD)-web
# The page's own folder in the build, all that is served.
WEB_PAGE = $(WEB_BUILD)/page
WEB_PORT ?= 8000
WEB_TESTS = tests/web

.PHONY: web serve web-test-deps setup-web

# What the page needs and no more: the demo's own build and Emscripten with
# Node.js; not the browser and the other tools the tests use.
setup-web:
	@tools/install-deps $(DEMO_LISTS) web

# The page is a target of the native tree (zor_web, cmake/web_page.cmake),
# which makes the fonts and the favicon the page takes before it; the tree
# is configured just for the demo, unless this make also runs the tests,
# which configure it for everything, and told where the page goes.
web: setup-web $(if $(filter test,$(MAKECMDGOALS)),configure,configure-demo)
	@grep -qsx 'ZOR_WEB_BUILD:PATH=$(abspath $(WEB_BUILD))' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DZOR_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null
	@cmake --build $(BUILD) --target zor_web

serve: web
	node host/web/serve.mjs $(WEB_PAGE) $(WEB_PORT)

# playwright-core for the page test, exactly as the lock file has it.
web-test-deps: $(WEB_TESTS)/node_modules/.package-lock.json

$(WEB_TESTS)/node_modules/.package-lock.json: $(WEB_TESTS)/package.json $(WEB_TESTS)/package-lock.json
	@command -v npm >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" -eq 0 ]; then apt-get install -y -q --no-install-recommends npm; \
	  else sudo apt-get install -y -q --no-install-recommends npm; fi; }
	cd $(WEB_TESTS) && npm ci --no-audit --no-fund
	@touch $@

test: web web-test-deps
test: export ZOR_WEB_DIR = $(abspath $(WEB_PAGE))
test: export ZOR_WEB_BUILD = $(abspath $(WEB_BUILD))
