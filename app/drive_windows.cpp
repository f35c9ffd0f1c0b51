// The program's own path and its palette on Windows: zor is unpacked from
// its zip or installed by its setup, zor.pal beside zor.exe either way.
#include <windows.h>

#include "app/drive.h"
#include "platform/wide_text.h"

namespace zor {

const char kFolderSeparator = '\\';

std::string OwnPath() {
  // Long paths too: the buffer grows until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return platform::Utf8(path);
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

std::string InstalledPaletteFolder(const std::string& self) {
  const std::size_t slash = self.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return "";
  const std::string folder = self.substr(0, slash);
  const DWORD attributes = GetFileAttributesW(platform::Wide(folder + "\\zor.pal").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "";
  return folder;
}

}  // namespace zor
