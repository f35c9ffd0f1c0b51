#include "app/drive.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/settings/shown.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/shown.h"

namespace zor {

std::string ChooseDemoDrive(const std::string& self, const std::string& start_folder, std::FILE* err) {
  const std::string installed = InstalledPaletteFolder(self);
  if (installed.empty()) return "";
  // The start folder "holds a zor.pal" when the demo's own open would find
  // one there, letter case aside; one it then fails to read is still its.
  platform::SystemFiles system;
  platform::DosFiles files(system, start_folder);
  const platform::FileResult opened = files.Open("zor.pal");
  if (opened.error != platform::FileError::kFileNotFound) return "";
  // Both folders as the line shows them: their control characters as \xHH.
  platform::WriteErrorText(
      err,
      "zor: " + platform::Shown(files.LastFailure() + "; using " + installed + kFolderSeparator + "zor.pal") +
          "\n");
  return installed;
}

int PaletteFiles::Open(const char* path, int flags) {
  const std::string_view name = path;
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash);
  const std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  // Letter case aside, as the PC's own open finds zor.pal.
  const bool own_palette = !palette_.empty() && folder == folder_ && strcasecmp(base.c_str(), "zor.pal") == 0;
  return SystemFiles::Open(own_palette ? palette_.c_str() : path, flags);
}

std::unique_ptr<DemoDrive> OpenDemoDrive(const std::string& palette, const std::string& start_folder,
                                         std::FILE* err, std::string* error) {
  if (palette.empty())
    return std::unique_ptr<DemoDrive>(
        new DemoDrive{ChooseDemoDrive(OwnPath(), start_folder, err), PaletteFiles("", "")});
  // Checked before the run, so that a name mistyped is told as the user
  // typed it, not as the demo's own zor.pal; opened as the PC opens it.
  platform::SystemFiles system;
  errno = 0;
  const int fd = system.Open(palette.c_str(), 0);
  if (fd < 0) {
    const int reason = errno;
    *error = "cannot read the palette " + host::Shown(palette) +
             (reason != 0 ? ": " + std::string(std::strerror(reason)) : "");
    return nullptr;
  }
  system.Close(fd);
  return std::unique_ptr<DemoDrive>(new DemoDrive{"", PaletteFiles("", palette)});
}

}  // namespace zor
