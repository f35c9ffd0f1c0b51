// What is put right when a signal ends the process at once: a crash, an
// abort, a limit, a timer, SIGUSR1/2, SIGPIPE, a real-time signal (every
// signal whose default action is the end, but the requests to end that
// EndSignals takes, which end the run through its normal end instead).
//
// One handler serves them all, for the whole process. It calls the restore
// function set here (the terminal put back as it was), removes the files
// and shared memory objects listed here in advance, and then ends the
// process by the same signal as its default action would, a core dump
// included. Only async-signal-safe calls are made there: unlinkat and
// shm_unlink of names copied into the list before.
//
// The handlers are installed at the first use of any of the functions
// below; a signal found ignored stays ignored.
// On Windows there is no such list: the files zor makes are marked for
// deletion as they are made, and the system removes them on any end.
#pragma once

namespace zor::platform {

class FatalCleanup {
 public:
  // Installs the handlers once for the process. Thread-safe.
  static void Arm();

  // Lists `name` in the folder open as `folder_fd` (AT_FDCWD for the current
  // folder) for removal; the folder stays open while it is listed. Returns
  // the entry, or -1 when the list is full or the name too long.
  static int AddFile(int folder_fd, const char* name);
  // Lists a shared memory object ("/name", as shm_open takes it).
  static int AddSharedMemory(const char* name);
  // Takes an entry off the list; -1 is none.
  static void Remove(int entry);

  // The function the handler calls first, or null for none; one at a time.
  // It may call only what is async-signal-safe.
  static void SetRestore(void (*restore)());

  // How many entries the list holds at most.
  static constexpr int kEntries = 64;
};

}  // namespace zor::platform
