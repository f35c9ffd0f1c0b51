// Screenshots of the emulated screen as indexed PNG files.
#pragma once

#include <optional>
#include <string>

#include "host/frame/frame.h"

namespace zor::host {

// A screenshot is 1600x1200, so that it shows at 4:3 in any viewer: each
// of the VGA's 320x200 pixels a block 5 wide and 6 tall (the 640x400 frame
// enlarged 2.5 times across, 3 times down).
inline constexpr int kScreenshotWidth = 1600, kScreenshotHeight = 1200;

class TargetFile;

// Writes `frame` to `file` as a 1600x1200 8-bit indexed PNG whose palette
// is the frame's 256 colours. On failure returns false with the reason
// (the system's for a failed write) in `error`.
bool WritePng(const Image& frame, TargetFile* file, std::string* error);

// Saves `frame` in `directory` (empty: the current folder) as the next
// zor-NNNN.png (see SaveNumbered).
std::string SaveScreenshot(const Image& frame, const std::string& directory, int* next_number,
                           std::string* error);

// The settings that say where screenshots go (read with the run's other
// settings); unset ones are empty.
struct ScreenshotPlaces {
  std::optional<std::string> capture_dir;  // ZOR_CAPTURE_DIR
  std::optional<std::string> config_home;  // XDG_CONFIG_HOME
  std::optional<std::string> home;         // HOME
};

// The folder for screenshots: ZOR_CAPTURE_DIR when set; else the pictures
// folder xdg-user-dirs names (XDG_PICTURES_DIR in user-dirs.dirs, in
// $XDG_CONFIG_HOME or ~/.config), else ~/Pictures, when it is a folder;
// else $HOME; else the current folder (an empty string).
std::string ScreenshotFolder(const ScreenshotPlaces& places);

}  // namespace zor::host
