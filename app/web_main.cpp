// zor in a web page: the demo on the page's canvas. The page creates one
// instance of the module per run, with its palette as zor.pal in the
// current directory.
#include <memory>

#include "app/demo.h"
#include "host/capture/key_recording.h"
#include "host/capture/recording.h"
#include "host/web/web_host.h"

namespace {
// Made by the page before the run (see zor_page.js).
constexpr char kRecordingFolder[] = "/recordings";
}  // namespace

int main() {
  // Standard input and output on the page: no file or pipe can stand behind
  // them, so both count as the console (the canvas), which also puts the
  // fatal report on the canvas.
  // The host and the recordings take each frame from one taker.
  auto frames = std::make_unique<zor::host::FrameTaker>();
  auto host = std::make_unique<zor::host::WebHost>(*frames);
  // The page's Record button is the PC's recording key: its recordings go
  // to the page's folder in the module's memory, which the page offers as
  // downloads once each is finished.
  auto keyed = std::make_unique<zor::host::KeyRecording>(kRecordingFolder, stderr);
  auto recording_host = std::make_unique<zor::host::RecordingHost>(*host, *frames, nullptr, keyed.get());
  auto handles = std::make_unique<zor::platform::ConsoleHandles>();
  auto pc = std::make_unique<zor::platform::Pc>(
      zor::platform::PcParts{.host = recording_host.get(),
                             .handles = handles.get(),
                             .frames_per_second = zor::platform::kVgaRefreshHz});
  const int exit_code = zor::RunDemo(*pc);
  zor::host::NotifyPageOfRunEnd();
  return exit_code;
}
