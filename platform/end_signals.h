// Requests from outside to end the run: SIGTERM (kill, timeout), SIGHUP (the
// terminal closed, a logout), SIGINT (Ctrl+C in the terminal) and SIGQUIT
// (Ctrl+\). The handler only records which came and wakes the PC's waits;
// the PC ends the run at once, whatever its speed, through the normal end (a
// recording completed, the terminal put back), and the program then ends by
// that signal, as it would have with no handler at all. On Windows the
// requests are the console's control events (end_signals_windows.cpp).
#pragma once

namespace zor::platform {

class EndSignals {
 public:
  // Installs the handlers for the four signals; one found ignored stays
  // ignored. One object at a time, for the length of the run.
  EndSignals();
  // Puts back the handlers found and forgets any request.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // The first of the signals that came since the handlers were installed,
  // or 0. Async-signal-safe.
  static int Requested();

  // What a wait watches so as to end as soon as a request comes, whichever
  // thread the system handed it to. On POSIX systems a descriptor that
  // becomes readable then (-1 while no handlers are installed); on Windows
  // the handle of an event that is set then (null while none is). Each
  // system's half defines its own.
  static int WakeDescriptor();
  static void* WakeEvent();

  // Called once the run has ended and everything it leaves behind is in
  // place: when a signal asked for the end, puts back its default action
  // and ends the process by it. Returns when none did.
  void EndProcessIfRequested();
};

}  // namespace zor::platform
