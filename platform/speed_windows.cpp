// The PC's monotonic clock on Windows: the performance counter, and waits on
// a high-resolution waitable timer, whose wake-ups keep to well under a
// millisecond where the default timer would round each wait up to its
// 15.6 ms tick and let 70 frames a second fall to 64.
#include <windows.h>

#include "platform/end_signals.h"
#include "platform/speed.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zor::platform {

double MonotonicClock::Now() const {
  LARGE_INTEGER frequency{}, now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void MonotonicClock::SleepUntil(double seconds) const {
  double left = seconds - Now();
  if (!(left > 0) || EndSignals::Requested() != 0) return;
  HANDLE timer =
      CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  // Systems before Windows 10 1803 have no high-resolution timer: the
  // ordinary one, with the system's timer at its finest for the wait.
  const bool coarse = timer == nullptr;
  if (coarse) {
    timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    timeBeginPeriod(1);
  }
  // A request to end the run (Ctrl+C, the console closed) sets the wake
  // event, which ends the wait at once.
  const HANDLE wake = static_cast<HANDLE>(EndSignals::WakeEvent());
  while (timer != nullptr && left > 0 && EndSignals::Requested() == 0) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(left * 1e7);  // relative, in 100 ns units
    if (due.QuadPart == 0) break;
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) break;
    const HANDLE waits[] = {timer, wake};
    WaitForMultipleObjects(wake != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    left = seconds - Now();
  }
  if (coarse) timeEndPeriod(1);
  if (timer != nullptr) CloseHandle(timer);
}

}  // namespace zor::platform
