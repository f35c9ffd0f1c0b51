// The one interface the emulated PC needs from whatever shows it: a window,
// a terminal, a web page, or nothing at all.
#pragma once

namespace zor::platform {

class Pc;

// Why the PC hands control to its host.
enum class HostCall {
  kKeyPoll,  // the demo polls the keyboard
  kBlit,     // a frame has ended and is due: the image drawn into video memory is to be shown
};

class Host {
 public:
  virtual ~Host() = default;
  // True when the host has a screen and a keyboard, so that a terminal on
  // standard input or output counts as the console.
  virtual bool HasConsole() const = 0;
  // False for a display without the 320x200 256-colour mode.
  virtual bool HasGraphicsMode() const { return true; }
  // Called from the keyboard poll and at the end of every frame, once it is
  // due. Shows the frame (as often as the host can keep up) and moves key
  // events into the keyboard buffer; never blocks. May call pc.RequestQuit()
  // when the user closes the screen.
  virtual void Service(Pc& pc, HostCall call) = 0;
  // The PC waits for its next frame until `until_s` on its monotonic clock:
  // serve the screen meanwhile (keys, resizes, closing) and return by then,
  // or sooner; the PC calls again while time is left. By default sleeps.
  virtual void Idle(Pc& pc, double until_s);
  // Blocks until a key is in the keyboard buffer (or a quit was requested).
  virtual void WaitForKey(Pc& pc) = 0;
  // The run is ending: the screen as it stands is its last picture, before
  // the start-up mode is put back.
  virtual void ShowFinalScreen(Pc& pc) = 0;
  // The run has ended and the display is back in its start-up state: leave
  // the real screen as it was found.
  virtual void Leave(Pc& pc) = 0;
};

}  // namespace zor::platform
