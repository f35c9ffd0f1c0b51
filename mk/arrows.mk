# make check-arrows: every library built as a shared object linked with
# -Wl,--no-undefined in $(SHARED_BUILD), so a call into a library that its
# target does not link fails the link. (The include arrows fail the compile in
# every build, and make test runs the include check.)
SHARED_BUILD ?= build-shared

.PHONY: check-arrows

check-arrows: setup
	@cmake -S . -B $(SHARED_BUILD) -G Ninja -DBUILD_SHARED_LIBS=ON \
	  -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SHARED_BUILD)
