# make fuzz: the palette reader's fuzz target for FUZZ_SECONDS (default 60).
# make fuzz-short: about 20 s of it, as CI runs it. Built by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz; the corpus it
# grows stays in build-fuzz/corpus, findings go to build-fuzz/artifacts.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
# Each input within 64 MiB and one second; inputs long enough to outgrow the
# 32,767 bytes of an item.
FUZZ_FLAGS ?= -rss_limit_mb=64 -malloc_limit_mb=64 -timeout=1 -max_len=40000 \
  -dict=fuzz/palette.dict -print_final_stats=1
# A small quarantine keeps the sanitizer's own memory well inside the limit.
FUZZ_ASAN_OPTIONS ?= detect_leaks=1:quarantine_size_mb=2:malloc_context_size=10

.PHONY: fuzz fuzz-short fuzz-build

fuzz-build: setup
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_CXX_COMPILER=clang++ -DZOR_FUZZ=ON -DZOR_WERROR=ON
	@cmake --build $(FUZZ_BUILD) --target palette_fuzz

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts $(FUZZ_BUILD)/seeds
	@# A seed whose entry is just within string space, too big to keep in the tree.
	@{ printf 'JASC-PAL\r\n0100\r\n1\r\n'; head -c 32767 /dev/zero | tr '\0' 7; printf '\r\n'; } \
	  > $(FUZZ_BUILD)/seeds/long_entry.pal
	ASAN_OPTIONS=$(FUZZ_ASAN_OPTIONS) UBSAN_OPTIONS=print_stacktrace=1 \
	  $(FUZZ_BUILD)/fuzz/palette_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/corpus fuzz/corpus tests/fixtures $(FUZZ_BUILD)/seeds

fuzz-short:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20
