#include "platform/speed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zor::platform {
namespace {

// The steps below 70; from 70 on each step doubles the one before.
constexpr std::array<double, 6> kLowSteps = {1, 2, 5, 10, 20, 35};
// Above this the next step is max: beyond it no host shows the difference.
constexpr double kTopStep = 70.0 * 1024;

}  // namespace

std::string SpeedName(double fps) {
  if (fps == kMaxSpeed) return "max";
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", fps);  // 1000000 in full
  return text;
}

std::string SpeedTitle(double fps, std::string_view dash) {
  // Appended piece by piece: gcc 12 at -O3 sees a false overlap in the
  // chain of operator+.
  std::string title = "zor ";
  title.append(dash).append(" ").append(SpeedName(fps)).append(fps == 1 ? " frame/s " : " frames/s ");
  title.append(dash).append(" Esc ends");
  return title;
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
  return lower;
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

void FramePacer::SetSpeed(double fps, double now) {
  if (counting_ && fps != kMaxSpeed) {
    const double latest_due = Due();
    if (now < latest_due && frames_ > 0) {
      // That frame is still waiting: the new interval runs from the one
      // before, or it is due now when that interval has already passed.
      const double previous_due = start_ + static_cast<double>(frames_ - 1) / fps_;
      const bool passed = previous_due + 1 / fps <= now;
      start_ = passed ? now : previous_due;
      frames_ = passed ? 0 : 1;
    } else {
      // The frame that ended last keeps its due time; the new interval runs from it.
      start_ = latest_due;
      frames_ = 0;
    }
  } else {
    counting_ = false;
  }
  fps_ = fps;
}

double FramePacer::ScheduleFrame(double now) {
  if (fps_ == kMaxSpeed) return now;
  if (!counting_) {
    counting_ = true;
    start_ = now;
    frames_ = 0;
    return now;
  }
  ++frames_;
  const double due = start_ + static_cast<double>(frames_) / fps_;
  if (now - due > std::max(1.0 / fps_, kLongestCatchUpSeconds)) {
    start_ = now;
    frames_ = 0;
    return now;
  }
  return due;
}

}  // namespace zor::platform
