// The paced PC as a user runs it: the whole demo on a real host (window,
// terminal or none) at its default speed, timed from inside. Every frame's
// showing is stamped on the monotonic clock; after a warm-up, the frames of
// the next `seconds`, the spread of their intervals and the CPU time this
// process spent (all its threads) are taken; then Esc goes into the
// keyboard buffer, and the time until the closing screen reaches the host is
// the Esc latency. Also the time from the process's start to its first
// frame, and its peak memory; in a terminal, the pictures it was sent a
// second (a frame the terminal was still taking the last one for gets
// none). One line of figures goes to --out.
//
//   zor_pacing_bench --host=window|terminal|none [--seconds=10] [--warmup=2] --out=FILE
//
// Run in data/ (it reads zor.pal there). The terminal host needs a terminal
// (bench/pacing.sh runs it in tmux); the window host a display.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/demo.h"
#include "host/open_host.h"
#include "host/terminal/terminal_host.h"
#include "platform/pc.h"

namespace zor {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}
// Seconds since the process started, on the clock the kernel stamps it with.
double SinceProcessStart() {
  std::FILE* stat = std::fopen("/proc/self/stat", "r");
  if (stat == nullptr) return -1;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[n] = '\0';
  // Field 22, the start time in clock ticks after boot, counted after the
  // command's closing parenthesis (field 2), which may hold spaces.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return -1;
  unsigned long long start_ticks = 0;
  int field = 2;
  for (const char* p = at + 1; *p != '\0' && field < 22; ++p) {
    if (*p == ' ' && ++field == 22) start_ticks = std::strtoull(p + 1, nullptr, 10);
  }
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9 -
         static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The most memory the process has held, in MiB.
double PeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Passes every call on to the real host, stamping each frame's showing.
class TimingHost final : public platform::Host {
 public:
  // `terminal`: the terminal host inside `inner`, whose pictures are
  // counted; null for another host.
  TimingHost(platform::Host& inner, const host::TerminalHost* terminal, double warmup_s, double seconds)
      : inner_(inner), terminal_(terminal), warmup_s_(warmup_s), seconds_(seconds) {}

  // Without a screen the keyboard buffer stands in for the console.
  bool HasConsole() const override { return keyboard_console_ || inner_.HasConsole(); }
  bool HasGraphicsMode() const override { return inner_.HasGraphicsMode(); }
  void PollKeys(platform::Pc& pc) override { inner_.PollKeys(pc); }
  void FrameDue(platform::Pc& pc, double due_s) override {
    inner_.FrameDue(pc, due_s);
    if (first_frame_s_ < 0) first_frame_s_ = SinceProcessStart();
    const double now = clock_.Now();
    if (start_s_ < 0) start_s_ = now;
    if (esc_s_ >= 0) return;
    if (now - start_s_ >= warmup_s_) {
      if (window_start_s_ < 0) {
        window_start_s_ = now;
        cpu_start_s_ = CpuSeconds();
        pictures_start_ = Pictures();
      }
      shown_s_.push_back(now);
      if (now - window_start_s_ >= seconds_) {
        cpu_s_ = CpuSeconds() - cpu_start_s_;
        wall_s_ = now - window_start_s_;
        pictures_ = Pictures() - pictures_start_;
        esc_s_ = clock_.Now();
        pc.keyboard.Push({27, 0x01});
      }
    }
  }
  void Idle(platform::Pc& pc, double until_s) override { inner_.Idle(pc, until_s); }
  void WaitForKey(platform::Pc& pc) override { inner_.WaitForKey(pc); }
  // The closing screen: the time it reaches the host, then shown as the
  // host shows it, without the window's wait for a key after it.
  void ShowFinalScreen(platform::Pc& pc) override {
    ended_s_ = clock_.Now();
    if (keep_final_screen_) {
      inner_.ShowFinalScreen(pc);
    } else {
      inner_.FrameDue(pc, pc.monotonic().Now());  // one present of it
    }
    shown_final_s_ = clock_.Now();
  }
  void Leave(platform::Pc& pc) override { inner_.Leave(pc); }
  long Pictures() const { return terminal_ != nullptr ? terminal_->PicturesShown() : 0; }

  bool keep_final_screen_ = true;
  bool keyboard_console_ = false;
  platform::MonotonicClock clock_;
  platform::Host& inner_;
  const host::TerminalHost* terminal_;
  long pictures_start_ = 0, pictures_ = 0;
  double warmup_s_, seconds_;
  double start_s_ = -1, window_start_s_ = -1, cpu_start_s_ = 0;
  double cpu_s_ = 0, wall_s_ = 0, esc_s_ = -1, ended_s_ = -1, shown_final_s_ = -1;
  double first_frame_s_ = -1;
  std::vector<double> shown_s_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(std::min<double>(values.size() - 1, std::floor(p * values.size())))];
}

}  // namespace
}  // namespace zor

int main(int argc, char** argv) {
  std::string host_name, out_path;
  double seconds = 10, warmup = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      const std::size_t n = std::strlen(name);
      return arg.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--host=")) host_name = v;
    if (const char* v = value("--out=")) out_path = v;
    if (const char* v = value("--seconds=")) seconds = std::atof(v);
    if (const char* v = value("--warmup=")) warmup = std::atof(v);
  }
  if (host_name.empty() || out_path.empty()) {
    std::fprintf(stderr, "usage: zor_pacing_bench --host=window|terminal|none --out=FILE\n");
    return 2;
  }
  zor::platform::ReserveStandardHandles();
  std::string error;
  zor::host::RawSettings raw = zor::host::ReadSettings();
  raw.video.value = host_name;
  raw.record.value.clear();
  const std::optional<zor::host::Settings> settings = zor::host::ParseSettings(raw, &error);
  std::unique_ptr<zor::host::OpenedHost> hosts = settings ? zor::host::OpenHost(*settings, &error) : nullptr;
  if (!hosts) {
    std::fprintf(stderr, "zor_pacing_bench: %s\n", error.c_str());
    return 2;
  }
  // Without a recording the opened host is the terminal host itself.
  zor::TimingHost timing(hosts->host(), dynamic_cast<const zor::host::TerminalHost*>(&hosts->host()), warmup,
                         seconds);
  timing.keep_final_screen_ = host_name != "window";
  timing.keyboard_console_ = host_name == "none";
  // Without a screen the demo's keys come from standard input; here they
  // come from the keyboard buffer, as with a console, so that Esc can be put there.
  zor::platform::ConsoleHandles console;
  auto pc = std::make_unique<zor::platform::Pc>(
      zor::platform::PcParts{.host = &timing,
                             .handles = host_name == "none" ? &console : nullptr,
                             .frames_per_second = hosts->Speed()});
  zor::RunDemo(*pc);
  const double fps = pc->Speed();
  pc.reset();
  hosts.reset();

  std::vector<double> jitter_ms;
  for (std::size_t i = 1; i < timing.shown_s_.size(); ++i) {
    const double interval = timing.shown_s_[i] - timing.shown_s_[i - 1];
    jitter_ms.push_back(std::fabs(interval - (fps > 0 ? 1 / fps : 0)) * 1000);
  }
  // Frames shown in the window of `seconds`, the first one's start included.
  const double frames =
      timing.wall_s_ > 0 ? static_cast<double>(timing.shown_s_.size() - 1) * seconds / timing.wall_s_ : 0;
  FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out,
               "host=%s fps=%g frames=%.1f jitter_p50_ms=%.3f jitter_p99_ms=%.3f jitter_max_ms=%.3f "
               "cpu_s_per_s=%.4f esc_to_end_ms=%.2f end_shown_ms=%.2f first_frame_ms=%.1f peak_mib=%.1f",
               host_name.c_str(), fps, frames, zor::Percentile(jitter_ms, 0.5),
               zor::Percentile(jitter_ms, 0.99), zor::Percentile(jitter_ms, 1.0),
               timing.wall_s_ > 0 ? timing.cpu_s_ / timing.wall_s_ : 0,
               (timing.ended_s_ - timing.esc_s_) * 1000, (timing.shown_final_s_ - timing.esc_s_) * 1000,
               timing.first_frame_s_ * 1000, zor::PeakMib());
  // Only where they are counted: a window's pictures are its frames.
  if (timing.terminal_ != nullptr)
    std::fprintf(out, " pictures_per_s=%.1f",
                 timing.wall_s_ > 0 ? static_cast<double>(timing.pictures_) / timing.wall_s_ : 0);
  std::fprintf(out, "\n");
  std::fclose(out);
  return 0;
}
