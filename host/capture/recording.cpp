#include "host/capture/recording.h"

#include <cstdio>

#include "host/capture/apng.h"
#include "host/capture/gif_recorder.h"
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

RecordingHost::RecordingHost(platform::Host& inner, Recording& recording)
    : inner_(inner), recording_(recording), frame_(std::make_unique<Frame>()) {}

void RecordingHost::FrameDue(platform::Pc& pc, double due_s) {
  // Every frame that becomes due goes into the recording, before the host
  // decides whether to show it.
  RenderFrame(pc.vga, *frame_);
  recording_.FrameDrawn(*frame_, FrameLength(pc));
  inner_.FrameDue(pc, due_s);
}

void RecordingHost::ShowFinalScreen(platform::Pc& pc) {
  // Taken first: a host may put the start-up mode back once it has shown it.
  RenderFrame(pc.vga, *frame_);
  recording_.LastScreen(*frame_);
  inner_.ShowFinalScreen(pc);
}

void RecordingHost::Leave(platform::Pc& pc) {
  inner_.Leave(pc);
  recording_.Finish();
  // The path as the line shows it: its control characters as \xHH.
  if (!recording_.WriteError().empty())
    platform::WriteErrorText(stderr, "zor: " + platform::Shown(recording_.WriteError()) + "\n");
}

}  // namespace zor::host
