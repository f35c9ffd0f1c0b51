// The emulated PC: its VGA, keyboard buffer, DOS and files, and the host
// that shows it.
#pragma once

#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/end_signals.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/speed.h"
#include "platform/vga.h"

namespace zor::platform {

// The host services a PC is built from; each defaults to the real system.
struct PcParts {
  Host* host = nullptr;  // required
  StandardHandles* handles = nullptr;
  const Clock* clock = nullptr;
  SystemFiles* files = nullptr;
  const MonotonicClock* monotonic = nullptr;
  double frames_per_second = kMaxSpeed;  // the PC's speed at power-on
  // The PC's current directory, where the demo finds zor.pal; empty for the
  // folder the process runs in.
  std::string current_directory = {};
};

class Pc {
 public:
  // Starts in 80x25 colour text, as DOS leaves the display.
  explicit Pc(PcParts parts);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Vga vga;
  KeyboardBuffer keyboard;
  Host& host;

  Dos& dos() { return dos_; }
  DosFiles& files() { return files_; }

  // Set by a host when the user closes its screen; the next keyboard poll
  // then ends the run as the end of input would. A signal asking the run to
  // end (EndSignals) counts as a request too.
  void RequestQuit() { quit_requested_ = true; }
  bool QuitRequested() const { return quit_requested_ || EndSignals::Requested() != 0; }

  // The PC's speed: frames a second it lets the demo's loop run, or
  // kMaxSpeed. A change takes effect at once, on a frame waiting to be
  // shown too.
  double Speed() const { return pacer_.Speed(); }
  void SetSpeed(double fps);
  const MonotonicClock& monotonic() const { return monotonic_; }

  // Pause: once the frame under way has been handed to the host, the PC
  // holds, running no more of the demo's loop (no fire step, nothing
  // drawn), serving the host meanwhile, until it is let go, an Esc is typed
  // (the run goes on to take it) or a quit is requested. Then it goes on
  // from where it was, the next frame due at once.
  bool Paused() const { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }

  // The recording key, as an emulator's: a host notes each press, and what
  // records the run takes them, starting or finishing a recording of the
  // screen, and lights the PC's recording light meanwhile, which the
  // hosts' titles show.
  void PressRecordKey() { ++record_key_presses_; }
  int TakeRecordKeyPresses() { return std::exchange(record_key_presses_, 0); }
  bool RecordingLight() const { return recording_light_; }
  void SetRecordingLight(bool on) { recording_light_ = on; }

  // Called at the end of each frame, after its image is in video memory:
  // waits (serving the host, kLongestWaitSeconds at most a call) until the
  // frame is due at the PC's speed as it stands, then hands it to the host
  // with that due time (Host::FrameDue). Returns at once when a quit was
  // requested. Holds there while paused.
  void FinishFrame();
  // The frames finished so far: the one being handed to the host counts.
  // What the hosts take of the VGA for a due frame is the same for as long
  // as this stays the same.
  long long FramesFinished() const { return frames_finished_; }

 private:
  // The hold of a pause, after a frame has been handed to the host.
  void HoldWhilePaused();

  StandardHandles default_handles_;
  Clock default_clock_;
  SystemFiles default_files_;
  MonotonicClock default_monotonic_;
  const MonotonicClock& monotonic_;
  FramePacer pacer_;
  long long frames_finished_ = 0;
  bool quit_requested_ = false;
  bool paused_ = false;
  int record_key_presses_ = 0;
  bool recording_light_ = false;
  Dos dos_;
  DosFiles files_;
};

}  // namespace zor::platform
