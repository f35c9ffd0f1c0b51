#include "host/capture/recording.h"

#include <cstdio>

#include "host/capture/apng.h"
#include "host/capture/gif_recorder.h"
#include "host/capture/key_recording.h"
#include "platform/error_text.h"
#include "platform/pc.h"
#include "platform/shown.h"

namespace zor::host {
namespace {

// How long the PC shows a frame at its speed; 0 flat out.
double FrameLength(const platform::Pc& pc) {
  return pc.Speed() == platform::kMaxSpeed ? 0.0 : 1.0 / pc.Speed();
}

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string& path, RecordFormat format, std::string* error) {
  if (format == RecordFormat::kGif) return GifRecorder::Open(path, error);
  return ApngRecorder::Open(path, error);
}

RecordingHost::RecordingHost(platform::Host& inner, FrameTaker& frames, Recording* recording,
                             KeyRecording* keyed)
    : inner_(inner), frames_(frames), recording_(recording), keyed_(keyed) {}

void RecordingHost::TakeKeyPresses(platform::Pc& pc) {
  for (int presses = pc.TakeRecordKeyPresses(); presses > 0 && keyed_ != nullptr; --presses) keyed_->Press();
  pc.SetRecordingLight(keyed_ != nullptr && keyed_->Recording());
}

void RecordingHost::FrameDue(platform::Pc& pc, double due_s) {
  // Every frame that becomes due goes into the recordings, before the host
  // decides whether to show it.
  TakeKeyPresses(pc);
  const bool keyed = keyed_ != nullptr && keyed_->Recording();
  if (recording_ != nullptr || keyed) {
    const std::shared_ptr<const Frame> frame = frames_.Due(pc);
    const Image& image = frame->Rendered();
    if (recording_ != nullptr) recording_->FrameDrawn(image, FrameLength(pc));
    if (keyed) keyed_->FrameDrawn(image, FrameLength(pc));
  }
  inner_.FrameDue(pc, due_s);
  // A press while the host showed the frame starts or ends the recording
  // at once, as the title says.
  TakeKeyPresses(pc);
}

void RecordingHost::Idle(platform::Pc& pc, double until_s) {
  inner_.Idle(pc, until_s);
  TakeKeyPresses(pc);
}

void RecordingHost::ShowFinalScreen(platform::Pc& pc) {
  // Taken first: a host may put the start-up mode back once it has shown it.
  const std::shared_ptr<const Frame> frame = frames_.Now(pc);
  if (recording_ != nullptr) recording_->LastScreen(frame->Rendered());
  if (keyed_ != nullptr) keyed_->LastScreen(frame->Rendered());
  inner_.ShowFinalScreen(pc);
}

void RecordingHost::Leave(platform::Pc& pc) {
  inner_.Leave(pc);
  if (keyed_ != nullptr) {
    keyed_->Finish();
    keyed_->Report();
  }
  if (recording_ == nullptr) return;
  recording_->Finish();
  // The path as the line shows it: its control characters as \xHH.
  if (!recording_->WriteError().empty())
    platform::WriteErrorText(stderr, "zor: " + platform::Shown(recording_->WriteError()) + "\n");
}

}  // namespace zor::host
