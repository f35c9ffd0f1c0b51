// Requests from outside to end the run on Windows: the console's control
// events. Ctrl+C and Ctrl+Break (with the console's processed input, as the
// console host keeps it), closing the console window, logging off and
// shutting down. The handler, which the system runs on a thread of its own,
// only records the first request and sets the wake event, which ends the
// PC's waits; the PC ends the run at once through the normal end (a
// recording completed, the console put back), as SIGINT does on POSIX. The system ends the process as soon
// as the handler of a close, log-off or shut-down returns (and after about
// 5 s in any case), so that handler waits for the run to have ended.
#include <windows.h>

#include "platform/end_signals.h"

namespace zor::platform {
namespace {

// How long a close waits for the run to end: within the system's 5 s.
constexpr DWORD kCloseWaitMs = 4500;

// The handler's state, the one global of its kind here: a control handler
// is handed no object. The handler writes `requested`; the rest is written
// only by the EndSignals object on the main thread.
struct EndEventState {
  volatile LONG requested = 0;  // the event + 1, 0 for none
  HANDLE wake = nullptr;        // set at the first request
  HANDLE ended = nullptr;       // set once the run has ended
  bool installed = false;
};
EndEventState end_state;

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedCompareExchange(&end_state.requested, static_cast<LONG>(event) + 1, 0);
      if (end_state.wake != nullptr) SetEvent(end_state.wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedCompareExchange(&end_state.requested, static_cast<LONG>(event) + 1, 0);
      if (end_state.wake != nullptr) SetEvent(end_state.wake);
      if (end_state.ended != nullptr) WaitForSingleObject(end_state.ended, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

EndSignals::EndSignals() {
  end_state.requested = 0;
  // One wake event for the process, made by the first object: a handler
  // still running for an earlier one may yet set it.
  if (end_state.wake == nullptr) end_state.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  end_state.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  end_state.installed = SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
}

EndSignals::~EndSignals() {
  // A close still waiting lets the system end the process now.
  if (end_state.ended != nullptr) SetEvent(end_state.ended);
  if (end_state.installed) SetConsoleCtrlHandler(OnControlEvent, FALSE);
  end_state.installed = false;
  end_state.requested = 0;
  if (end_state.wake != nullptr) ResetEvent(end_state.wake);
}

int EndSignals::Requested() { return static_cast<int>(end_state.requested); }
void* EndSignals::WakeEvent() { return end_state.wake; }

void EndSignals::EndProcessIfRequested() {
  if (end_state.requested == 0) return;
  if (end_state.ended != nullptr) SetEvent(end_state.ended);
  // The status the system's own handler ends a process by on Ctrl+C.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace zor::platform
