// The PC's monotonic clock on POSIX systems.
#include <poll.h>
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
  // A time past what timespec holds would make the sleep fail at once, and
  // a caller that sleeps again spin.
  constexpr double kLongestSleepSeconds = 3600;
  seconds = std::min(seconds, Now() + kLongestSleepSeconds);
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  timespec until{};
  until.tv_sec = static_cast<time_t>(whole);
  until.tv_nsec = std::min(static_cast<long>(fraction * 1e9), 999'999'999L);
  // The wait watches the end signals' wake pipe, so that a request ends it
  // at once, whichever thread the signal came to, before the wait began or
  // during it: the bulk of it in whole milliseconds on the pipe, the rest
  // on the clock itself, to the microsecond at an absolute time that no
  // other signal makes drift.
  constexpr double kClockSeconds = 0.002;
  pollfd wake{EndSignals::WakeDescriptor(), POLLIN, 0};
  for (;;) {
    if (EndSignals::Requested() != 0) return;
    const double left = seconds - Now();
    if (!(left > 0)) return;
    if (wake.fd >= 0 && left > kClockSeconds) {
      const int milliseconds = static_cast<int>((left - kClockSeconds / 2) * 1000);
      // Readable with no request (the handlers put back meanwhile): the
      // rest of the wait by the clock alone.
      if (poll(&wake, 1, milliseconds) > 0 && EndSignals::Requested() == 0) wake.fd = -1;
      continue;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

}  // namespace zor::platform
