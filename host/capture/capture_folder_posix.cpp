// Where screenshots and the key's recordings go on a POSIX system.
#include "host/capture/key_recording.h"
#include "host/capture/screenshot.h"

namespace zor::host {

std::string CaptureFolder(const Settings& settings) {
  const auto named = [](const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
  };
  return ScreenshotFolder({named(settings.capture_dir), named(settings.config_home), named(settings.home)});
}

}  // namespace zor::host
