#include "platform/speed.h"

#include <time.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/end_signals.h"

namespace zor::platform {
namespace {

// The steps below 70; from 70 on each step doubles the one before.
constexpr std::array<double, 6> kLowSteps = {1, 2, 5, 10, 20, 35};
// Above this the next step is max: beyond it no host shows the difference.
constexpr double kTopStep = 70.0 * 1024;

}  // namespace

std::optional<double> ParseSpeed(std::string_view text) {
  if (text == "max") return kMaxSpeed;
  // strtod would take leading blanks, "inf", "nan" and hexadecimal; only a
  // plain decimal number is a speed.
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

std::string SpeedName(double fps) {
  if (fps == kMaxSpeed) return "max";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

std::string SpeedTitle(double fps, std::string_view dash) {
  return "zor " + std::string(dash) + " " + SpeedName(fps) + " frames/s";
}

double SlowerSpeed(double fps) {
  if (fps == kMaxSpeed) return kTopStep;
  if (fps <= kLowSteps.front()) return fps;
  if (fps > 70) {
    double step = 70;
    while (step * 2 < fps) step *= 2;
    return step;
  }
  double lower = kLowSteps.front();
  for (double step : kLowSteps) {
    if (step < fps) lower = step;
  }
  return fps == 70 ? kLowSteps.back() : lower;
}

double FasterSpeed(double fps) {
  if (fps == kMaxSpeed || fps >= kTopStep) return kMaxSpeed;
  for (double step : kLowSteps) {
    if (step > fps) return step;
  }
  double step = 70;
  while (step <= fps) step *= 2;
  return step;
}

double MonotonicClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void MonotonicClock::SleepUntil(double seconds) const {
  if (!(seconds > Now())) return;
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  timespec until{};
  until.tv_sec = static_cast<time_t>(whole);
  until.tv_nsec = static_cast<long>(fraction * 1e9);
  if (until.tv_nsec >= 1'000'000'000) until.tv_nsec = 999'999'999;
  // An absolute time on the same clock: a signal that interrupts the sleep
  // lets it go on to the same end, and sleeping never drifts; one that asks
  // the run to end cuts it short.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    if (EndSignals::Requested() != 0) return;
  }
}

void FramePacer::SetSpeed(double fps) {
  if (counting_ && fps != kMaxSpeed) {
    // The frame that ended last keeps its due time; the new interval runs from it.
    start_ += static_cast<double>(frames_) / fps_;
    frames_ = 0;
  } else {
    counting_ = false;
  }
  fps_ = fps;
}

double FramePacer::EndFrame(double now) {
  if (fps_ == kMaxSpeed) return now;
  if (!counting_) {
    counting_ = true;
    start_ = now;
    frames_ = 0;
    return now;
  }
  ++frames_;
  const double due = start_ + static_cast<double>(frames_) / fps_;
  if (now - due > 1.0 / fps_) {
    start_ = now;
    frames_ = 0;
    return now;
  }
  return due;
}

}  // namespace zor::platform
