// The controlling terminal: raw input, output that never blocks the caller,
// and putting the terminal back as it was found on every way out, a fatal
// signal included, and while the process is stopped. tty_posix.cpp has the
// POSIX terminal, tty_windows.cpp the Windows console.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard.h"

namespace zor::host {

class Tty {
 public:
  // True when this process has a controlling terminal that can be opened.
  static bool Available();

  Tty();
  // Puts the terminal back, as Restore.
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // Opens /dev/tty, switches it to raw input (no echo, no line editing, no
  // flow control; the signal keys still signal) and raw output (no newline
  // made CR LF: the host ends its lines with both) and arms the restore for
  // every signal that ends the process at once (it still ends by that
  // signal) or stops it (the terminal is taken again when it goes on).
  // SIGHUP, SIGINT, SIGQUIT and SIGTERM are left to the run, which ends
  // through Restore. False when there is no terminal to open.
  bool Open();
  // Whether Open succeeded.
  bool IsOpen() const;

  // A monotonic clock, coarse where a precise one costs more: a few
  // milliseconds of resolution.
  static double Now();
  // Waits at most `seconds` for the terminal to send something, or, with
  // `for_output`, to take more output. True when it did (or may have).
  bool Wait(double seconds, bool for_output);

  // The terminal's size in cells; false when it does not say.
  bool Size(int* columns, int* rows) const;
  // The size of its text area in pixels; false when it does not say.
  bool PixelSize(int* width, int* height) const;

  // Reads what the terminal has sent without waiting: the byte count, 0 when
  // nothing is waiting, -1 when the terminal has gone (hung up or closed).
  long Read(uint8_t* buffer, std::size_t size);

  // The Windows console: whether it takes escape sequences (its
  // virtual-terminal mode could be set), whatever TERM says. Empty for a
  // POSIX terminal, where TERM tells.
  std::optional<bool> ConsoleTakesEscapes() const;
  // The keys the Windows console reported as key events since the last
  // call, without waiting, moved into `keys` as PC keys; each Ctrl+F12 adds
  // 1 to `speed_steps`, each Ctrl+F11 takes 1. False once the console has
  // gone. A POSIX terminal sends bytes (Read) instead: true, with nothing.
  bool ReadKeyEvents(platform::KeyboardBuffer& keys, int* speed_steps);

  // Bytes queued for the terminal. Append to it, then call Flush.
  std::string& Output() { return output_; }
  // True while queued bytes wait for the terminal to take them.
  bool HasPendingOutput() const { return sent_ < output_.size(); }
  // Writes what the terminal takes now, never waiting. True when all is out.
  bool Flush();
  // Writes everything, waiting while the terminal keeps taking bytes; gives
  // up when it takes none for `stall_seconds`, or at the deadline. True
  // when all is out.
  bool FlushAll(double stall_seconds);
  // The run is ending: from now on no wait for the terminal, flushing and
  // Restore together, goes on past this many seconds from now (an earlier
  // deadline stays).
  void SetDeadline(double seconds_from_now);
  // The longest Restore waits for a terminal that takes nothing.
  static constexpr double kRestoreSeconds = 2.0;

  // True once after the process was stopped and went on: the terminal is
  // raw again, on the screen the host last chose, but shows nothing of the
  // host's; bytes not yet sent are dropped. Called by the host as it runs.
  // (Flush drops what was queued before the stop by itself, so that none
  // of it is sent even before the host notices.)
  bool Retaken();

  // What the restore has to undo, as the host changes it.
  void NoteEscapesUsed();
  void NoteAlternateScreen(bool on);
  void NoteCursorHidden(bool hidden);
  // The terminal's palette was changed (OSC 4): the restore resets it.
  void NotePaletteSet(bool set);
  // The terminal's title was pushed onto its title stack (CSI 22 t).
  void NoteTitlePushed();

  // Puts back the terminal: the main screen, the cursor shown, the default
  // colours, the title, the palette (each only if it was changed), then the saved settings, and the
  // signal handlers found at Open. Later calls do nothing.
  void Restore();

 private:
  // What each system keeps to put its terminal back.
  struct Saved;

  int fd_ = -1;  // the terminal's descriptor, where it has one
  bool raw_ = false;
  std::unique_ptr<Saved> saved_;
  std::string output_;
  std::size_t sent_ = 0;
  // Drops the queued output once the terminal was taken again since the
  // last look; true when it did.
  bool DropIfRetaken();

  sig_atomic_t retaken_seen_ = 0;     // by Retaken
  sig_atomic_t flushed_retaken_ = 0;  // by Flush
  double deadline_s_ = 1e300;         // on the monotonic clock; none until SetDeadline
};

}  // namespace zor::host
