# make bench: the speed benchmarks, built RelWithDebInfo and run once with each
# compiler in BENCH_COMPILERS (gcc in build-bench, then clang in
# build-bench-clang), all figures of one build in one run so that their ratios
# hold on a noisy machine: FireStep in its widest and its baseline width, the
# literal rules' step, the double copy of the block, one whole frame, the
# page's step in Node.js and the page's frame rate in headless Chromium, then
# whole runs of the demo with ZOR_VIDEO=none (start-up, memory, a recording); last
# the terminal host's bytes a second for the fire per protocol; then the paced
# PC at its default speed on each host (frames, jitter, CPU, Esc to the end)
# beside cacafire and aafire (bench/pacing.sh); the pictures' cost in
# terminals and windows of several sizes (bench/pictures.sh, beside
# PICTURES_BEFORE's build when given); the window at 960x720 beside a
# plain MIT-SHM program drawing the same band (bench/window_cost.sh); the page server's peak
# memory with ten clients fetching a 200 MiB file; the page's renderer CPU
# in headless Chromium beside a floor page (and PAGE_BEFORE's built page
# folder when given); last the Windows build
# under Wine beside the Linux one (bench/windows.sh). The
# second build also sets its step against the first's. Prints the figures,
# the ratios and whether each target holds.
#
#   make bench BENCH_COMPILERS=clang++    one compiler only
BENCH_BUILD ?= build-bench
# The paced PC on each host, against cacafire and aafire: runs and seconds each.
PACING_RUNS ?= 3
PACING_SECONDS ?= 10
BENCH_COMPILERS ?= g++ clang++
# Another build (of an older tree, say) whose pictures go beside this one's.
PICTURES_BEFORE ?=
# Another build's zor whose recordings' sizes and costs go beside this one's.
RECORDINGS_BEFORE ?=
# Another build's page folder whose renderer CPU goes beside this one's.
PAGE_BEFORE ?=
BENCH_FLAGS ?= --benchmark_repetitions=21 --benchmark_min_time=0.05 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
  --program_runs=5

.PHONY: bench

# The first compiler builds in $(BENCH_BUILD), the others in
# $(BENCH_BUILD)-clang or $(BENCH_BUILD)-gcc.
bench: setup web web-test-deps
	@set -e; previous=; for cxx in $(BENCH_COMPILERS); do \
	  case $$cxx in $(firstword $(BENCH_COMPILERS))) dir=$(BENCH_BUILD);; \
	    *clang*) dir=$(BENCH_BUILD)-clang;; *) dir=$(BENCH_BUILD)-gcc;; esac; \
	  cmake -S . -B $$dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$$cxx $(CMAKE_FLAGS) >/dev/null; \
	  cmake --build $$dir --target zor zor_bench; \
	  $$dir/bench/zor_bench $(BENCH_FLAGS) --wasm_step=$(abspath $(WEB_BUILD))/fire_step_wasm.js \
	    --page_fps=$(abspath $(WEB_TESTS))/fps.mjs,$(abspath $(WEB_PAGE)) \
	    --figures_out=$$dir/fire_figures.txt $${previous:+--compare_with=$$previous}; \
	  previous=$$dir/fire_figures.txt; \
	done
	@cmake --build $(BENCH_BUILD) --target zor_terminal_bytes
	$(BENCH_BUILD)/bench/zor_terminal_bytes
	@cmake --build $(BENCH_BUILD) --target zor_pacing_bench
	bench/pacing.sh $(BENCH_BUILD) $(PACING_RUNS) $(PACING_SECONDS)
	bench/pictures.sh $(BENCH_BUILD) "$(PICTURES_BEFORE)" $(PACING_RUNS) $(PACING_SECONDS)
	@cmake --build $(BENCH_BUILD) --target zor_plain_window
	bench/window_cost.sh $(BENCH_BUILD) 5 $(PACING_SECONDS)
	bench/recordings.sh $(BENCH_BUILD)/zor $(PACING_RUNS) $(RECORDINGS_BEFORE)
	node bench/serve_memory.mjs
	node $(WEB_TESTS)/page_cpu.mjs $(abspath $(WEB_PAGE)) 5 5 $(PAGE_BEFORE)
	bench/windows.sh $(BENCH_BUILD)/zor $(WINDOWS_BUILD)/zor.exe
