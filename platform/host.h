// The one interface the emulated PC needs from whatever shows it: a window,
// a terminal, a web page, or nothing at all.
//
// The hosts, and what each offers. host/present/ decides for all of them
// which frames are shown and when, and steps the speed; host/capture's
// RecordingHost, around any of them, records every frame the PC finishes.
//
// clang-format off
// | host     | console | graphics mode       | speed keys     | screenshot | last screen        | recording  |
// |----------|---------|---------------------|----------------|------------|--------------------|------------|
// | window   | yes     | yes                 | Ctrl+F11/F12   | Ctrl+F5    | kept until a key   | GIF, APNG  |
// | terminal | yes     | 40x12 cells or more | Ctrl+F11/F12   | no         | left on the screen | GIF, APNG  |
// | win32    | yes     | yes                 | Ctrl+F11/F12   | Ctrl+F5    | kept until a key   | GIF, APNG  |
// | web      | yes     | yes                 | the page's own | no         | kept on the canvas | no         |
// | none     | no      | yes                 | no             | no         | no                 | GIF, APNG  |
// clang-format on
//
// "console": standard input and output count as the PC's console when they
// are the host's terminal; "last screen": what stays in view after the run
// ends on its closing lines (a fatal report's key ends the run at once).
#pragma once

namespace zor::platform {

class Pc;

class Host {
 public:
  virtual ~Host() = default;
  // True when the host has a screen and a keyboard, so that a terminal on
  // standard input or output counts as the console.
  virtual bool HasConsole() const = 0;
  // False for a display without the 320x200 256-colour mode.
  virtual bool HasGraphicsMode() const { return true; }
  // The demo polls the keyboard: moves the key events that came meanwhile
  // into the keyboard buffer. Never blocks. May call pc.RequestQuit() when
  // the user closes the screen.
  virtual void PollKeys(Pc& pc) = 0;
  // A frame has ended, its image is in video memory, and it is due: on
  // screen from `due_s` on (the PC's monotonic clock; at max speed the
  // frame is due as it ends). Shows it, as often as the host keeps up.
  // Never blocks.
  virtual void FrameDue(Pc& pc, double due_s) = 0;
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
