# make test-sanitize: every test, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan; the end-to-end tests run that
# build's zor, so the program itself is checked too. Any finding fails.
# The arm64 package's checks are left to make test: they set the package
# against the native build, not the native build's own code.
#
# Built by gcc, whose sanitizer runtime is a shared library: the clock holder
# of the end-to-end tests is preloaded ahead of it (hence no link order
# check), where clang's static runtime deadlocks with it at start-up.
#
# The leak check covers our code, not the system's: libraries that SDL and
# the GL drivers load at run time are kept loaded to the end (a preloaded
# dlclose that does nothing), so that what they hold is still seen as held,
# and D-Bus, which SDL starts and never shuts down, is let off by name, as
# is fontconfig, whose fonts libdecor's title bars (a Wayland window) keep
# for the life of the process.
SANITIZE_BUILD ?= build-asan
SANITIZE_CXX ?= g++
SANITIZE_KEEP = $(abspath $(SANITIZE_BUILD))/keep_libraries.so
SANITIZE_SUPPRESSIONS = $(abspath $(SANITIZE_BUILD))/leaks.supp
SANITIZE_ENV ?= \
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:verify_asan_link_order=0 \
  LSAN_OPTIONS=suppressions=$(SANITIZE_SUPPRESSIONS):print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LD_PRELOAD=$(SANITIZE_KEEP)

.PHONY: test-sanitize

test-sanitize: setup
	@[ -f $(SANITIZE_BUILD)/CMakeCache.txt ] || cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	  -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DZOR_SANITIZE=ON $(CMAKE_FLAGS)
	@printf 'extern "C" int dlclose(void*) { return 0; }\n' | \
	  $(SANITIZE_CXX) -x c++ -shared -fPIC -o $(SANITIZE_KEEP) -
	@printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' > $(SANITIZE_SUPPRESSIONS)
	@$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD)
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --timeout 600 -j $$(nproc) \
	  -E '^(web_page|WindowRun\..*|.*Arm64.*)$$'
	@# A window run ends with SDL's and the GL driver's threads still running;
	@# now and then the leak checker's own tracer crashes stopping them at exit
	@# ("Tracer caught signal 11"), or counts what a driver thread holds at that
	@# moment. Neither is a finding in our code, so the window runs get up to
	@# three tries: a finding that comes back every time still fails.
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --timeout 600 -j $$(nproc) \
	  -R '^WindowRun\.' --repeat until-pass:3
