// Where screenshots and the key's recordings go on Windows: the capture
// folder when given, else the user's Pictures folder.
#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include "host/capture/key_recording.h"

namespace zor::host {

std::string CaptureFolder(const Settings& settings) {
  if (!settings.capture_dir.empty()) return settings.capture_dir;
  PWSTR pictures = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &pictures) == S_OK) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, pictures, -1, nullptr, 0, nullptr, nullptr);
    if (length > 1) {
      folder.resize(static_cast<std::size_t>(length));
      WideCharToMultiByte(CP_UTF8, 0, pictures, -1, folder.data(), length, nullptr, nullptr);
      folder.resize(static_cast<std::size_t>(length - 1));
    }
  }
  CoTaskMemFree(pictures);
  return folder;
}

}  // namespace zor::host
