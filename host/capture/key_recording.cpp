/*
 * Turns key presses into recordings, one at a time, and keeps the messages about them for later. A
 * non-null `recorder_` is what marks a recording as running: Press creates it, frames are
 * forwarded to it, and Finish releases it. Outcomes gather in `said_` until Report prints and
 * clears them.
 */
#include "host/capture/key_recording.h"

#include "host/settings/shown.h"

namespace zor::host {

void KeyRecording::Press() {
  if (recorder_) return Finish();
  std::string error;
  recorder_ = ApngRecorder::OpenNumbered(folder_, &error);
  if (!recorder_) {
    failed_ = true;
    said_ += "zor: cannot start a recording in " + (folder_.empty() ? "the current folder" : Shown(folder_)) +
             ": " + error + "\n";
  }
}

void KeyRecording::FrameDrawn(const Image& frame, double length_s) {
  if (recorder_) recorder_->FrameDrawn(frame, length_s);
}

void KeyRecording::LastScreen(const Image& frame) {
  if (recorder_) recorder_->LastScreen(frame);
}

void KeyRecording::Finish() {
  if (!recorder_) return;
  recorder_->Finish();
  // The recorder knows its error or saved name once finished, so both are read before the reset
  // below destroys it.
  if (!recorder_->WriteError().empty()) {
    failed_ = true;
    said_ += "zor: " + Shown(recorder_->WriteError()) + "\n";
  } else {
    said_ += "zor: recording saved as " + Shown(recorder_->SavedPath()) + "\n";
  }
  recorder_.reset();
}

void KeyRecording::Report() {
  if (said_.empty()) return;
  std::fputs(said_.c_str(), err_);
  std::fflush(err_);
  said_.clear();
}

}  // namespace zor::host
