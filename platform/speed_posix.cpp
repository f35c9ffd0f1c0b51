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
  // A time past what timespec holds would make the wait fail at once, and
  // a caller that sleeps again spin.
  constexpr double kLongestSleepSeconds = 3600;
  seconds = std::min(seconds, Now() + kLongestSleepSeconds);
  // The wait watches the end signals' wake pipe: a request ends it at once,
  // whichever thread the signal came to, before the wait began or during
  // it. Any other signal lets it go on to the same end.
  pollfd wake{EndSignals::WakeDescriptor(), POLLIN, 0};
  for (;;) {
    if (EndSignals::Requested() != 0) return;
    const double left = seconds - Now();
    if (!(left > 0)) return;
    double whole = 0;
    const double fraction = std::modf(left, &whole);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(whole);
    timeout.tv_nsec = std::min(static_cast<long>(fraction * 1e9), 999'999'999L);
    // A descriptor of -1 is passed over: then only the time ends the wait.
    if (ppoll(&wake, 1, &timeout, nullptr) > 0 && EndSignals::Requested() == 0) {
      // Readable with no request (the handlers put back meanwhile): the
      // rest of the wait by the time alone.
      wake.fd = -1;
    }
  }
}

}  // namespace zor::platform
