# make run: set up, build and run the demo in data/.  make test: every test.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test clean

all: build

setup:
	@tools/install-deps

configure: setup
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD)

run: build
	cd data && ../$(BUILD)/zor

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

clean:
	rm -rf $(BUILD)

# Further targets (bench, fuzz, web, ...) live in mk/.
-include mk/*.mk
