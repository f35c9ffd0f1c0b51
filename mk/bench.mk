# make bench: the speed benchmarks, built RelWithDebInfo in build-bench and run
# once, all in one run so that their ratios hold on a noisy machine: FireStep,
# the literal rules' step, the double copy of the block and one whole frame,
# then whole runs of the demo with ZOR_VIDEO=none. Prints the figures, the
# ratios and whether each target holds.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?= --benchmark_repetitions=21 --benchmark_min_time=0.05 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
  --program_runs=5

.PHONY: bench

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) --target zor zor_bench
	$(BENCH_BUILD)/bench/zor_bench $(BENCH_FLAGS)
