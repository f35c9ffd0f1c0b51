// A run's recording: every frame the PC drew, at the time it was due,
// whatever the host managed to show; the format follows the file's name.
#pragma once

#include <memory>
#include <string>

#include "host/frame/frame.h"
#include "host/frame/frame_taker.h"
#include "host/settings/settings.h"
#include "platform/host.h"

namespace zor::host {

class Recording {
 public:
  virtual ~Recording() = default;
  // A frame the PC drew (its image, Frame::Rendered), which stays up for `length_s`: the frame time of
  // the PC's speed (1/70 s at 70 frames a second), so that a recording
  // keeps the PC's own schedule whatever the machine or the host managed
  // meanwhile. 0 when the PC runs flat out: each frame then lasts the
  // format's shortest step. Called once for every frame, in order.
  virtual void FrameDrawn(const Image& frame, double length_s) = 0;
  // The screen the run ends on, once the last frame has had its time:
  // recorded after every frame drawn, never in place of one.
  virtual void LastScreen(const Image& frame) = 0;
  // Writes what is held, closes the file and puts it in place of the
  // target. Later calls, and frames after it, do nothing.
  virtual void Finish() = 0;
  // The first failure writing the file, naming it; empty while all is well.
  // After a failure the partial file is gone and the target is untouched.
  virtual const std::string& WriteError() const = 0;
};

// Starts a recording for `path` in `format` (a GIF, or an animated PNG), a
// regular file or a name not yet taken (see TargetFile::Open for what is
// refused). On failure returns null with the reason in `error`, leaving no
// file behind.
std::unique_ptr<Recording> OpenRecording(const std::string& path, RecordFormat format, std::string* error);

// Places a recording's frames on its own time line, from 0 at the first:
// each starts where the one before has had its length (`step_s` for a
// frame of length 0).
class Timeline {
 public:
  explicit Timeline(double step_s) : step_s_(step_s) {}
  // Where a frame of `length_s` starts.
  double Place(double length_s) {
    const double at = next_s_;
    next_s_ += length_s > 0 ? length_s : step_s_;
    return at;
  }
  // Where the last screen starts: once the last frame has had its length.
  double PlaceLast() const { return next_s_; }

 private:
  double step_s_;
  double next_s_ = 0;
};

class KeyRecording;

// A host that passes every call on to `inner` and records each frame the
// PC ends, at its speed's frame time, and the last screen, taken from
// `frames` (the taker `inner`'s presenter shares, so that a frame shown and
// recorded is taken once), into the run's
// `recording` (null: none) and the recording key's `keyed` (null: the key
// does nothing); finishes them as the run ends. The key's presses reach it
// through the PC, whose recording light it keeps on while `keyed` records.
class RecordingHost final : public platform::Host {
 public:
  RecordingHost(platform::Host& inner, FrameTaker& frames, Recording* recording,
                KeyRecording* keyed = nullptr);

  bool HasConsole() const override { return inner_.HasConsole(); }
  bool HasGraphicsMode() const override { return inner_.HasGraphicsMode(); }
  void PollKeys(platform::Pc& pc) override { inner_.PollKeys(pc); }
  // Records the frame at `due_s`, before the host decides whether to show it.
  void FrameDue(platform::Pc& pc, double due_s) override;
  void Idle(platform::Pc& pc, double until_s) override;
  void WaitForKey(platform::Pc& pc) override { inner_.WaitForKey(pc); }
  void ShowFinalScreen(platform::Pc& pc) override;
  // Passes the call on, then finishes the recording; a failure to write it
  // is reported on standard error.
  void Leave(platform::Pc& pc) override;

 private:
  // The recording key's presses since the last look, taken from the PC.
  void TakeKeyPresses(platform::Pc& pc);

  platform::Host& inner_;
  FrameTaker& frames_;
  Recording* recording_;
  KeyRecording* keyed_;
};

}  // namespace zor::host
