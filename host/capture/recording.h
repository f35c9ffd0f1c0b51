// A run's recording: every frame the PC drew, at the time it was due,
// whatever the host managed to show; the format follows the file's name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/frame/frame.h"
#include "platform/host.h"

namespace zor::host {

class Recording {
 public:
  virtual ~Recording() = default;
  // A frame the PC drew, due at `due_s` on its monotonic clock; without a
  // due time (the PC running flat out) each frame lasts the format's
  // shortest step. Called once for every frame, in order.
  virtual void FrameDrawn(const Frame& frame, std::optional<double> due_s) = 0;
  // The screen the run ends on, from `at_s` on (or a step after the last
  // frame): recorded after every frame drawn, never in place of one.
  virtual void LastScreen(const Frame& frame, std::optional<double> at_s) = 0;
  // Writes what is held, closes the file and puts it in place of the
  // target. Later calls, and frames after it, do nothing.
  virtual void Finish() = 0;
  // The first failure writing the file, naming it; empty while all is well.
  // After a failure the partial file is gone and the target is untouched.
  virtual const std::string& WriteError() const = 0;
};

// True when `path` names a format OpenRecording writes: .gif or .png (an
// animated PNG), in any case.
bool RecordingFormatKnown(const std::string& path);

// Starts a recording for `path` in the format its name gives, a regular
// file or a name not yet taken (see TargetFile::Open for what is refused).
// On failure returns null with the reason in `error`, leaving no file behind.
std::unique_ptr<Recording> OpenRecording(const std::string& path, std::string* error);

// Places a recording's frames on its own time line, from 0 at the first:
// due times keep their distances, and a frame without one (or after one
// without) follows the one before by `step_s`.
class Timeline {
 public:
  explicit Timeline(double step_s) : step_s_(step_s), last_step_s_(step_s) {}
  double Place(std::optional<double> due_s) {
    if (!started_) {
      started_ = true;
      last_due_s_ = due_s;
      return at_s_;
    }
    double step = step_s_;
    if (due_s && last_due_s_) step = *due_s > *last_due_s_ ? *due_s - *last_due_s_ : 0.0;
    last_due_s_ = due_s;
    last_step_s_ = step;
    at_s_ += step;
    return at_s_;
  }
  // The last screen, shown from `at_s` on but no sooner than the frame before
  // it lasted: the last frame keeps the length of the ones before it, as it
  // stayed on screen until the next refresh.
  double PlaceLast(std::optional<double> at_s) {
    if (!started_) return Place(at_s);
    const double before = at_s_, least = last_step_s_;
    const double placed = Place(at_s);
    if (placed < before + least) at_s_ = before + least;
    return at_s_;
  }

 private:
  double step_s_;
  double last_step_s_;
  bool started_ = false;
  double at_s_ = 0;
  std::optional<double> last_due_s_;
};

// A host that passes every call on to `inner` and records each frame the
// PC ends, at its due time, and the last screen; finishes the recording as
// the run ends.
class RecordingHost final : public platform::Host {
 public:
  RecordingHost(platform::Host& inner, Recording& recording);

  bool HasConsole() const override { return inner_.HasConsole(); }
  bool HasGraphicsMode() const override { return inner_.HasGraphicsMode(); }
  void Service(platform::Pc& pc, platform::HostCall call) override;
  void Idle(platform::Pc& pc, double until_s) override { inner_.Idle(pc, until_s); }
  void WaitForKey(platform::Pc& pc) override { inner_.WaitForKey(pc); }
  void ShowFinalScreen(platform::Pc& pc) override;
  // Passes the call on, then finishes the recording; a failure to write it
  // is reported on standard error.
  void Leave(platform::Pc& pc) override;

 private:
  platform::Host& inner_;
  Recording& recording_;
  std::unique_ptr<Frame> frame_;
};

}  // namespace zor::host
