// The PC's monotonic clock on POSIX systems.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/end_signals.h"
#include "platform/speed.h"

namespace zor::platform {

double MonotonicClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void MonotonicClock::SleepUntil(double seconds) const {
  const double now = Now();
  if (!(seconds > now)) return;
  // A time past what timespec holds would make the sleep fail at once, and
  // a caller that sleeps again spin.
  constexpr double kLongestSleepSeconds = 3600;
  seconds = std::min(seconds, now + kLongestSleepSeconds);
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

}  // namespace zor::platform
