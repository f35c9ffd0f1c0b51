// The recording the user starts and finishes while the run goes on, with
// the recording key (Ctrl+Alt+F5): an animated PNG of every frame from one
// press to the next, in the folder screenshots go to, named as they are
// (zor-0001.png, ...) once it is finished, beside any recording the run
// was started with.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/capture/apng.h"
#include "host/frame/frame.h"
#include "host/settings/settings.h"

namespace zor::host {

// The folder screenshots and these recordings go to, from the settings:
// the capture folder when given, else the user's pictures folder, else
// their home, else the current one (an empty string).
std::string CaptureFolder(const Settings& settings);

class KeyRecording {
 public:
  // Recordings go to `folder`; what happened to each is said on `err` by
  // Report, once the screen is the user's again.
  KeyRecording(std::string folder, std::FILE* err) : folder_(std::move(folder)), err_(err) {}
  ~KeyRecording() {
    Finish();
    Report();
  }
  KeyRecording(const KeyRecording&) = delete;
  KeyRecording& operator=(const KeyRecording&) = delete;

  // The key: starts a recording, or finishes the one under way. For a
  // recording that cannot start, none runs, and Report says why.
  void Press();
  bool Recording() const { return recorder_ != nullptr; }
  // A frame the PC drew (see Recording::FrameDrawn), while one runs.
  void FrameDrawn(const Image& frame, double length_s);
  // The run ends on `frame`: the recording under way takes it as its last
  // screen and is finished.
  void LastScreen(const Image& frame);
  // Finishes the recording under way, naming it.
  void Finish();
  // Says on `err` where each recording went, or why it failed, one line
  // each, once.
  void Report();
  // True once a recording of the key's has failed.
  bool Failed() const { return failed_; }

 private:
  std::string folder_;
  std::FILE* err_;
  std::unique_ptr<ApngRecorder> recorder_;
  bool failed_ = false;
  std::string said_;  // the lines Report writes
};

}  // namespace zor::host
