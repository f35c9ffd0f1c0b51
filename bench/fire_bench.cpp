// The fire step against the literal rules, the memory traffic of a step and
// the whole frame, in one run so that their ratios hold on a noisy machine;
// then whole runs of the demo without a screen. Prints the figures, the
// ratios and whether each target holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "display/display.h"
#include "fire/fire.h"
#include "host/none/none_host.h"
#include "run/run.h"
#include "tests/support/fakes.h"
#include "tests/support/fire_reference.h"
#ifndef ZOR_FIRE_PLAIN
#include "fire/simd/simd_step.h"
#endif

extern char** environ;

// Every heap allocation of this process, counted, so that the frame can
// show it makes none. Out of line, so that no caller sees malloc or free
// paired with operator new or delete.
std::atomic<long>& AllocationCount() {
  static std::atomic<long> count{0};
  return count;
}

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++AllocationCount();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zor {
namespace {

constexpr int kBurnInSteps = 500;  // long enough for the flames to reach their full height
constexpr double kBurnInSeed = 3600.0;

// Standard input that never ends: a long string of keys, read again from its
// start whenever it is used up.
class EndlessKeys : public testing::FakeHandles {
 public:
  EndlessKeys() { input.assign(1 << 20, 'a'); }
  long Read(int fd, void* buffer, std::size_t size) override {
    if (input_pos == input.size()) input_pos = 0;
    return FakeHandles::Read(fd, buffer, size);
  }
};

// A PC on the none host with redirected input, bound by BeginRun, in mode
// 13h, with the fire buffer captured and burning.
struct Machine {
  host::NoneHost host;
  EndlessKeys keys;
  platform::Pc pc{{.host = &host, .handles = &keys}};

  Machine() {
    BeginRun(pc);
    EnterGraphicsMode();
    FireBuffer.fill(0);
    RandomSource.state = kRandomStart;
    SeedRandom(kBurnInSeed);
    CaptureImage(0, 0, kFireWidth - 1, kFireRows - 1, FireBuffer);
    for (int i = 0; i < kBurnInSteps; ++i) FireStep();
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void BM_FireStep(benchmark::State& state) {
  TheMachine();
  for (auto _ : state) {
    FireStep();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FireStep);

// The step in the build's baseline vector width (SSE2 on x86-64), as
// processors without the wider vectors run it; the plain step where the
// build has no vector width.
void BaselineStep(FireBlock& block, RandomState& random) {
#ifdef ZOR_FIRE_PLAIN
  FireStepPlain(block, random);
#else
  static void (*const step)(FireBlock&, RandomState&) =
      fire::simd::VectorWidths().empty() ? FireStepPlain : fire::simd::VectorWidths().back().step;
  step(block, random);
#endif
}

// The step on the demo's buffer, burning at full height.
template <void (*kStep)(FireBlock&, RandomState&)>
void BM_FireStepBurning(benchmark::State& state) {
  TheMachine();
  for (auto _ : state) {
    kStep(FireBuffer, RandomSource);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FireStepBurning<BaselineStep>)->Name("BM_FireStepBaseline");
// The plain step, one pixel at a time, as a build without vectors runs it.
BENCHMARK(BM_FireStepBurning<FireStepPlain>)->Name("BM_FireStepPlain");

// The step where no row is black, its worst case: from a block all at 255,
// whose top rows cool by 10 a step and so stay lit for the 16 steps before
// the block is put back (a sixteenth of a single copy a step).
template <void (*kStep)(FireBlock&, RandomState&)>
void BM_FireStepLit(benchmark::State& state) {
  static FireBlock lit;
  lit.fill(255);
  FireBlock block = lit;
  RandomState random;
  int steps = 0;
  for (auto _ : state) {
    if (++steps == 16) {
      block = lit;
      steps = 0;
    }
    kStep(block, random);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FireStepLit<FireStepOn>)->Name("BM_FireStepLit");
BENCHMARK(BM_FireStepLit<BaselineStep>)->Name("BM_FireStepBaselineLit");
BENCHMARK(BM_FireStepLit<FireStepPlain>)->Name("BM_FireStepPlainLit");

void BM_ReferenceStep(benchmark::State& state) {
  TheMachine();
  reference::Fire model;
  std::copy(FireBuffer.begin(), FireBuffer.end(), model.block.begin());
  model.state = RandomSource.state;
  for (auto _ : state) {
    model.Step();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceStep);

// One read and one write of every byte of the block, twice over: there and
// back, between two blocks on the same 64-byte alignment and 320 bytes
// apart modulo 4 KiB either way, as fast as copying goes here (a destination
// a few bytes above its source modulo 4 KiB makes the loads wait on stores
// they only seem to depend on, many times slower).
void BM_DoubleCopy(benchmark::State& state) {
  struct alignas(4096) Blocks {
    FireBlock here;
    alignas(64) FireBlock there;  // 16,064 bytes on
  };
  static Blocks blocks;
  blocks.here = FireBuffer;
  for (auto _ : state) {
    std::memcpy(blocks.there.data(), blocks.here.data(), kFireBufferBytes);
    benchmark::ClobberMemory();
    std::memcpy(blocks.here.data(), blocks.there.data(), kFireBufferBytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DoubleCopy);

// The frame loop's body as the demo runs it, with the heap allocations and
// the reads of standard input it makes per frame.
void BM_Frame(benchmark::State& state) {
  Machine& machine = TheMachine();
  long allocations = AllocationCount().load();
  int reads = machine.keys.input_reads;
  for (auto _ : state) {
    std::string last_key = PollKey();
    FireStep();
    BlitImage(0, 150, FireBuffer);
    bool escape = last_key == "\x1b";
    benchmark::DoNotOptimize(escape);
  }
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(AllocationCount().load() - allocations), benchmark::Counter::kAvgIterations);
  state.counters["input_reads"] = benchmark::Counter(static_cast<double>(machine.keys.input_reads - reads),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Frame);

// Keeps the median of each benchmark (or its only run) as it is reported.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

  std::map<std::string, double> ns;
  std::map<std::string, double> frame_counters;

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      ns[run.run_name.function_name] =
          run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_name.function_name == "BM_Frame") {
        for (const auto& [name, counter] : run.counters) frame_counters[name] = counter.value;
      }
    }
  }
};

struct ProgramRun {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, every thread
  long peak_rss_kib = 0;
};

constexpr char kTimeTool[] = "/usr/bin/time";

// One run of the demo with ZOR_VIDEO=none in the data folder, standard input
// a file of keys (one frame each; its end ends the run). The peak resident
// memory comes from GNU time, whose own child starts from time's small
// memory: a child spawned from this process would count this one's pages.
ProgramRun RunProgram(const std::string& keys_path, const char* program = ZOR_BINARY, bool peak_rss = true,
                      const std::string& record_to = "") {
  ProgramRun result;
  std::vector<std::string> env = {"ZOR_VIDEO=none"};
  if (!record_to.empty()) env.push_back("ZOR_RECORD=" + record_to);
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ZOR_VIDEO=", 10) != 0 && std::strncmp(*e, "ZOR_RECORD=", 11) != 0)
      env.push_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string rss_path = keys_path + ".rss";
  std::vector<std::string> command = {kTimeTool, "-f", "%M", "-o", rss_path, program};
  if (!peak_rss) command = {program};
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, keys_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, ZOR_DATA);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  if (FILE* f = std::fopen(rss_path.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &result.peak_rss_kib) != 1) result.peak_rss_kib = 0;
    std::fclose(f);
  }
  unlink(rss_path.c_str());
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && (result.peak_rss_kib > 0 || !peak_rss);
  return result;
}

// A file of `keys` keys ("a", or Esc alone when `keys` is 0) in /tmp; its
// path, or empty when it could not be written.
std::string KeysFile(long keys) {
  char path[] = "/tmp/zor-bench-keys-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  std::string chunk(1 << 16, 'a');
  if (keys == 0) chunk = "\x1b";
  bool written = true;
  for (long left = std::max(keys, 1L); left > 0 && written;) {
    auto n = static_cast<std::size_t>(std::min<long>(left, static_cast<long>(chunk.size())));
    written = write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    left -= static_cast<long>(n);
  }
  close(fd);
  if (!written) unlink(path);
  return written ? path : "";
}

// The median time and the largest peak memory of `runs` whole runs over
// `keys` frames (0: a run that Esc ends at once) of `program`, the demo or
// a stand-in; not ok if any run failed.
ProgramRun MedianProgramRun(long keys, int runs, const char* program = ZOR_BINARY, bool peak_rss = true,
                            const std::string& record_to = "") {
  ProgramRun median;
  if (peak_rss && access(kTimeTool, X_OK) != 0) {
    std::fprintf(stderr, "bench: %s is missing (Debian package time; make setup installs it)\n", kTimeTool);
    return median;
  }
  std::string path = KeysFile(keys);
  std::vector<double> seconds, cpu_seconds;
  median.ok = !path.empty() && runs > 0;
  for (int i = 0; i < runs && median.ok; ++i) {
    ProgramRun r = RunProgram(path, program, peak_rss, record_to);
    median.ok = r.ok;
    seconds.push_back(r.seconds);
    cpu_seconds.push_back(r.cpu_seconds);
    median.peak_rss_kib = std::max(median.peak_rss_kib, r.peak_rss_kib);
  }
  if (!path.empty()) unlink(path.c_str());
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu_seconds.begin(), cpu_seconds.end());
  if (median.ok) median.seconds = seconds[seconds.size() / 2];
  if (median.ok) median.cpu_seconds = cpu_seconds[cpu_seconds.size() / 2];
  return median;
}

// The step's figures of another build (the other compiler's), as
// --figures_out wrote them: its FireStep and its double copy, in ns.
struct OtherBuild {
  bool ok = false;
  std::string compiler;
  double step_ns = 0, copy_ns = 0;
};

OtherBuild ReadFigures(const std::string& path) {
  OtherBuild other;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char compiler[32] = "";
    other.ok = std::fscanf(f, "%31s %lf %lf", compiler, &other.step_ns, &other.copy_ns) == 3 &&
               other.step_ns > 0 && other.copy_ns > 0;
    other.compiler = compiler;
    std::fclose(f);
  }
  return other;
}

constexpr char kCompiler[] =
#if defined(__clang__)
    "clang";
#else
    "gcc";
#endif

// The median time of the page's step in Node.js, as its timing program
// prints it; 0 when it could not run.
double WasmStepNs(const std::string& script) {
  if (script.empty() || access(script.c_str(), R_OK) != 0) return 0;
  std::string command = "node '" + script + "' bench";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  double ns = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    if (std::sscanf(line, "wasm FireStep median %lf ns", &ns) == 1) break;
  }
  while (std::fgets(line, sizeof line, p)) {
  }
  return pclose(p) == 0 ? ns : 0;
}

// The median frames a second of the demo's loop in the page in headless
// Chromium, as tests/web/fps.mjs counts it; 0 when it could not run.
double PageFramesPerSecond(const std::string& fps_script, const std::string& page) {
  if (fps_script.empty() || access(fps_script.c_str(), R_OK) != 0) return 0;
  std::string command = "node '" + fps_script + "' '" + page + "' 6 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  double fps = 0;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    double value = 0;
    if (std::sscanf(line, "median: %lf frames/s", &value) == 1) fps = value;
  }
  return pclose(p) == 0 ? fps : 0;
}

void PrintTarget(const char* what, const char* figure, const char* limit, bool measured, bool holds) {
  std::printf("%-40s %10s %10s  %s\n", what, measured ? figure : "-", limit,
              !measured ? "not measured"
              : holds   ? "yes"
                        : "NO");
}

constexpr int kStartRuns = 200;
constexpr long kRecordedFrames = 2000;

struct Figures {
  std::map<std::string, double> ns;
  std::map<std::string, double> frame_counters;
  ProgramRun million, hundred_thousand;
  ProgramRun start, empty_start;  // a run that Esc ends at once, and a C program that does nothing
  // kRecordedFrames frames recorded in each format, and without a recording.
  struct Recorded {
    const char* format;
    const char* suffix;
    ProgramRun run;
    long bytes = 0;
  };
  std::vector<Recorded> recorded = {{"GIF", ".gif", {}, 0}, {"APNG", ".png", {}, 0}};
  ProgramRun unrecorded;
  int runs = 0;
  double wasm_step_ns = 0;
  double page_fps = 0;
  OtherBuild other;
};

// The figures, then each target with its figure and whether it holds.
void PrintTable(const Figures& f) {
  auto get = [&](const char* name) {
    auto it = f.ns.find(name);
    return it == f.ns.end() ? 0.0 : it->second;
  };
  double step = get("BM_FireStep"), baseline = get("BM_FireStepBaseline"), plain = get("BM_FireStepPlain"),
         reference = get("BM_ReferenceStep"), copy = get("BM_DoubleCopy"), frame = get("BM_Frame");
  auto print_run = [](const char* what, const ProgramRun& run) {
    if (run.ok) {
      std::printf("%-40s %10.3f s   peak RSS %.1f MiB\n", what, run.seconds, run.peak_rss_kib / 1024.0);
    } else {
      std::printf("%-40s %10s\n", what, "not measured");
    }
  };
  std::printf("\n%-40s %12s   (built by %s)\n", "figure (medians)", "time", kCompiler);
  std::printf("%-40s %10.3f us\n", "FireStep", step / 1e3);
  std::printf("%-40s %10.3f us\n", "FireStep, baseline width", baseline / 1e3);
  std::printf("%-40s %10.3f us  (%.2f x FireStep)\n", "FireStep, plain integers", plain / 1e3, plain / step);
  std::printf("%-40s %10.3f us  (%.2f x the double copy)\n", "FireStep, no row black",
              get("BM_FireStepLit") / 1e3, get("BM_FireStepLit") / copy);
  std::printf("%-40s %10.3f us  (%.2f x the double copy)\n", "FireStep, baseline width, no row black",
              get("BM_FireStepBaselineLit") / 1e3, get("BM_FireStepBaselineLit") / copy);
  std::printf("%-40s %10.3f us  (%.2f x the double copy)\n", "FireStep, plain integers, no row black",
              get("BM_FireStepPlainLit") / 1e3, get("BM_FireStepPlainLit") / copy);
  std::printf("%-40s %10.3f us\n", "reference step (the literal rules)", reference / 1e3);
  std::printf("%-40s %10.3f us\n", "double copy of the 16,004-byte block", copy / 1e3);
  std::printf("%-40s %10.3f us\n", "frame: PollKey, FireStep, BlitImage", frame / 1e3);
  if (f.wasm_step_ns > 0)
    std::printf("%-40s %10.3f us\n", "FireStep in WebAssembly (Node.js)", f.wasm_step_ns / 1e3);
  auto counter = [&](const char* name) {
    auto it = f.frame_counters.find(name);
    return it == f.frame_counters.end() ? -1.0 : it->second;
  };
  std::printf("%-40s %10.6f allocations, %.6f reads of standard input\n", "  per frame",
              counter("allocations"), counter("input_reads"));
  print_run("demo, ZOR_VIDEO=none, 1,000,000 keys", f.million);
  print_run("demo, ZOR_VIDEO=none, 100,000 keys", f.hundred_thousand);
  if (f.start.ok) {
    std::printf("%-40s %10.3f ms  peak RSS %.1f MiB\n", "demo, ZOR_VIDEO=none, Esc at once",
                f.start.seconds * 1e3, f.start.peak_rss_kib / 1024.0);
  }
  if (f.empty_start.ok)
    std::printf("%-40s %10.3f ms\n", "a C program that does nothing", f.empty_start.seconds * 1e3);
  if (f.page_fps > 0) std::printf("%-40s %10.0f frames/s\n", "the page in headless Chromium", f.page_fps);
  // What a recording adds to each frame of the run, format by format.
  std::vector<double> recorded_ms;
  std::vector<bool> recording;
  for (const Figures::Recorded& r : f.recorded) {
    recorded_ms.push_back((r.run.seconds - f.unrecorded.seconds) * 1e3 /
                          static_cast<double>(kRecordedFrames));
    recording.push_back(r.run.ok && f.unrecorded.ok && r.bytes > 0);
    if (!recording.back()) continue;
    // The run's time first; then the processor time of every thread, the
    // helpers' compression included.
    const std::string what = std::string("a recorded frame, ") + r.format + ", less none";
    std::printf("%-40s %10.3f ms  %.0f bytes a frame, %.3f ms CPU in all threads\n", what.c_str(),
                recorded_ms.back(), static_cast<double>(r.bytes) / static_cast<double>(kRecordedFrames),
                (r.run.cpu_seconds - f.unrecorded.cpu_seconds) * 1e3 / static_cast<double>(kRecordedFrames));
  }
  std::printf("(the demo's figures: median time and largest peak RSS of %d runs; start-up of %d)\n", f.runs,
              kStartRuns);

  bool steps = step > 0 && baseline > 0 && reference > 0 && copy > 0 && frame > 0;
  double program_ratio = f.million.seconds / (1e6 * step * 1e-9);
  double rss_mib = f.million.peak_rss_kib / 1024.0;
  // Each build's step over its own copy, so that the two builds' runs
  // compare even when the machine's speed drifts between them.
  double compilers = f.other.ok ? (step / copy) / (f.other.step_ns / f.other.copy_ns) : 0;
  double start_ratio = f.start.seconds / f.empty_start.seconds;
  double start_rss_mib = f.start.peak_rss_kib / 1024.0;
  const double native_fps = f.million.ok ? 1e6 / f.million.seconds : 0;
  char figure[12][32];
  std::snprintf(figure[0], sizeof figure[0], "1/%.0f", reference / step);
  std::snprintf(figure[1], sizeof figure[1], "%.2f", step / copy);
  std::snprintf(figure[2], sizeof figure[2], "%.2f", baseline / copy);
  std::snprintf(figure[3], sizeof figure[3], "%.2f", compilers);
  std::snprintf(figure[4], sizeof figure[4], "%.2f", f.wasm_step_ns / step);
  std::snprintf(figure[5], sizeof figure[5], "%.3f", frame / step);
  std::snprintf(figure[6], sizeof figure[6], "%.3f", program_ratio);
  std::snprintf(figure[7], sizeof figure[7], "%.1f MiB", rss_mib);
  std::snprintf(figure[8], sizeof figure[8], "%.2f", start_ratio);
  std::snprintf(figure[9], sizeof figure[9], "%.1f MiB", start_rss_mib);
  std::snprintf(figure[11], sizeof figure[11], "%.0f %%", native_fps > 0 ? 100 * f.page_fps / native_fps : 0);
  std::string versus =
      std::string("FireStep, ") + kCompiler + " / " + (f.other.ok ? f.other.compiler : "other");
  std::printf("\n%-40s %10s %10s  %s\n", "target", "figure", "limit", "holds");
  PrintTarget("FireStep / reference step", figure[0], "<= 1/40", steps, step * 40 <= reference);
  PrintTarget("FireStep / double copy", figure[1], "<= 1.7", steps, step <= 1.7 * copy);
  PrintTarget("FireStep, baseline width / double copy", figure[2], "<= 3.5", steps, baseline <= 3.5 * copy);
  PrintTarget(versus.c_str(), figure[3], "<= 1.15", steps && f.other.ok, compilers <= 1.15);
  PrintTarget("FireStep, WebAssembly / native", figure[4], "<= 5", steps && f.wasm_step_ns > 0,
              f.wasm_step_ns <= 5 * step);
  PrintTarget("page frames/s / native (1,000,000 keys)", figure[11], ">= 25 %",
              f.page_fps > 0 && native_fps > 0, f.page_fps >= 0.25 * native_fps);
  PrintTarget("frame / FireStep", figure[5], "<= 1.3", steps, frame <= 1.3 * step);
  PrintTarget("demo time / (1,000,000 x FireStep)", figure[6], "<= 1.5", steps && f.million.ok,
              program_ratio <= 1.5);
  PrintTarget("demo peak RSS, 1,000,000 keys", figure[7], "<= 3 MiB", f.million.ok, rss_mib <= 3.0);
  PrintTarget("start-up / a C program that does nothing", figure[8], "<= 3", f.start.ok && f.empty_start.ok,
              start_ratio <= 3);
  PrintTarget("demo peak RSS, Esc at once", figure[9], "<= 3 MiB", f.start.ok, start_rss_mib <= 3.0);
  for (std::size_t i = 0; i < f.recorded.size(); ++i) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f ms", recorded_ms[i]);
    const std::string what = std::string("a recorded frame, ") + f.recorded[i].format;
    PrintTarget(what.c_str(), ms, "<= 0.25 ms", recording[i], recorded_ms[i] <= 0.25);
  }
}

}  // namespace
}  // namespace zor

// Benchmark flags as usual, plus
//   --program_runs=N      whole runs of the demo for each figure (0 leaves them out)
//   --wasm_step=PATH      the page's step timing program (fire_step_wasm.js), run in Node.js
//   --page_fps=SCRIPT,DIR the page's frame-rate counter (tests/web/fps.mjs) and the built page
//   --figures_out=PATH    this build's FireStep and double copy, for another build to compare
//   --compare_with=PATH   another build's figures (written by --figures_out)
int main(int argc, char** argv) {
  zor::Figures figures;
  figures.runs = 3;
  std::string wasm_step, figures_out, compare_with, page_fps;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* flag, std::string& out) {
      std::size_t n = std::strlen(flag);
      if (arg.compare(0, n, flag) != 0) return false;
      out = arg.substr(n);
      return true;
    };
    std::string runs;
    if (value("--program_runs=", runs)) {
      figures.runs = std::atoi(runs.c_str());
    } else if (!value("--wasm_step=", wasm_step) && !value("--page_fps=", page_fps) &&
               !value("--figures_out=", figures_out) && !value("--compare_with=", compare_with)) {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  zor::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  figures.ns = reporter.ns;
  figures.frame_counters = reporter.frame_counters;
  if (figures.runs > 0) {
    figures.million = zor::MedianProgramRun(1'000'000, figures.runs);
    figures.hundred_thousand = zor::MedianProgramRun(100'000, figures.runs);
    // Start-up: many short runs, timed without GNU time in between (its
    // peak memory from a few more).
    // Taken in turns, a few runs at a time, so that both see the same load.
    std::vector<double> demo_s, empty_s;
    figures.start.ok = figures.empty_start.ok = true;
    for (int i = 0; i < zor::kStartRuns / 5; ++i) {
      zor::ProgramRun demo = zor::MedianProgramRun(0, 5, ZOR_BINARY, false);
      zor::ProgramRun empty = zor::MedianProgramRun(0, 5, ZOR_EMPTY_PROGRAM, false);
      figures.start.ok = figures.start.ok && demo.ok;
      figures.empty_start.ok = figures.empty_start.ok && empty.ok;
      demo_s.push_back(demo.seconds);
      empty_s.push_back(empty.seconds);
    }
    std::sort(demo_s.begin(), demo_s.end());
    std::sort(empty_s.begin(), empty_s.end());
    figures.start.seconds = demo_s[demo_s.size() / 2];
    figures.empty_start.seconds = empty_s[empty_s.size() / 2];
    figures.start.peak_rss_kib = zor::MedianProgramRun(0, figures.runs).peak_rss_kib;
    // A recording in each format: the time it adds to each frame, and its size.
    figures.unrecorded = zor::MedianProgramRun(zor::kRecordedFrames, figures.runs, ZOR_BINARY, false);
    for (zor::Figures::Recorded& r : figures.recorded) {
      const std::string path = "/tmp/zor-bench-" + std::to_string(getpid()) + r.suffix;
      r.run = zor::MedianProgramRun(zor::kRecordedFrames, figures.runs, ZOR_BINARY, false, path);
      struct stat st {};
      if (r.run.ok && stat(path.c_str(), &st) == 0) r.bytes = st.st_size;
      unlink(path.c_str());
    }
  }
  figures.wasm_step_ns = zor::WasmStepNs(wasm_step);
  if (const std::size_t comma = page_fps.find(','); comma != std::string::npos) {
    figures.page_fps = zor::PageFramesPerSecond(page_fps.substr(0, comma), page_fps.substr(comma + 1));
  }
  if (!compare_with.empty()) figures.other = zor::ReadFigures(compare_with);
  if (!figures_out.empty()) {
    if (FILE* f = std::fopen(figures_out.c_str(), "w")) {
      std::fprintf(f, "%s %.3f %.3f\n", zor::kCompiler, figures.ns["BM_FireStep"],
                   figures.ns["BM_DoubleCopy"]);
      std::fclose(f);
    }
  }
  std::fflush(stdout);
  zor::PrintTable(figures);
  return 0;
}
