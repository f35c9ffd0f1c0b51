#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fatal_cleanup.h"

namespace zor::platform {
namespace {

// The signals whose default action ends the process at once; the real-time
// signals are added to these. SIGHUP, SIGINT, SIGQUIT and SIGTERM are not
// among them: they ask the run to end (EndSignals).
constexpr int kFatalSignals[] = {
    SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE,   SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr std::size_t kAltStackBytes = 64 * 1024;

// An entry goes from free to filling (one thread owns it while it copies
// the name) to listed, which the handler reads; taken off, free again.
enum State : int { kFree, kFilling, kListed };

struct Entry {
  std::atomic<int> state{kFree};
  int folder_fd = AT_FDCWD;
  bool shared_memory = false;
  char name[PATH_MAX] = {};
};

// The handler's state, reachable without an object as a handler must have
// it. Static storage: the names take no memory until they are written.
struct Cleanup {
  Entry entries[FatalCleanup::kEntries];
  std::atomic<void (*)()> restore{nullptr};
};
Cleanup cleanup;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free,
              "the handler reads these without locks");

void OnFatalSignal(int signal) {
  const int saved_errno = errno;
  if (void (*restore)() = cleanup.restore.load(std::memory_order_acquire)) restore();
  for (Entry& entry : cleanup.entries) {
    if (entry.state.load(std::memory_order_acquire) != kListed) continue;
    if (entry.shared_memory) {
      shm_unlink(entry.name);
    } else {
      unlinkat(entry.folder_fd, entry.name, 0);
    }
  }
  // SA_RESETHAND has put the default action back: the signal, raised again
  // and delivered once this returns, ends the process as it would have
  // without this handler.
  raise(signal);
  errno = saved_errno;
}

void Install() {
  // A stack of its own lets the handler run after a stack overflow (on the
  // thread that arms, the main one in practice).
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    static std::unique_ptr<char[]> stack = std::make_unique<char[]>(kAltStackBytes);
    stack_t mine{};
    mine.ss_sp = stack.get();
    mine.ss_size = kAltStackBytes;
    sigaltstack(&mine, nullptr);
  }
  std::vector<int> signals(std::begin(kFatalSignals), std::end(kFatalSignals));
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  struct sigaction handler {};
  handler.sa_handler = OnFatalSignal;
  // While one is handled the others wait: one cleanup, then the end.
  sigemptyset(&handler.sa_mask);
  for (int signal : signals) sigaddset(&handler.sa_mask, signal);
  handler.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int signal : signals) {
    struct sigaction found {};
    // One that is ignored stays ignored: it does not end the process.
    if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) continue;
    sigaction(signal, &handler, nullptr);
  }
}

int Add(int folder_fd, const char* name, bool shared_memory) {
  FatalCleanup::Arm();
  const std::size_t length = std::strlen(name);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < FatalCleanup::kEntries; ++i) {
    Entry& entry = cleanup.entries[i];
    int expected = kFree;
    if (!entry.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    entry.folder_fd = folder_fd;
    entry.shared_memory = shared_memory;
    std::memcpy(entry.name, name, length + 1);
    entry.state.store(kListed, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

void FatalCleanup::Arm() {
  static std::once_flag once;
  std::call_once(once, Install);
}

int FatalCleanup::AddFile(int folder_fd, const char* name) { return Add(folder_fd, name, false); }

int FatalCleanup::AddSharedMemory(const char* name) { return Add(AT_FDCWD, name, true); }

void FatalCleanup::Remove(int entry) {
  if (entry < 0 || entry >= kEntries) return;
  cleanup.entries[entry].state.store(kFree, std::memory_order_release);
}

void FatalCleanup::SetRestore(void (*restore)()) {
  Arm();
  cleanup.restore.store(restore, std::memory_order_release);
}

}  // namespace zor::platform
