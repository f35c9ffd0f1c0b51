#include "app/drive.h"

#include "platform/files.h"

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
  std::fprintf(err, "zor: %s; using %s%czor.pal\n", files.LastFailure().c_str(), installed.c_str(),
               kFolderSeparator);
  return installed;
}

}  // namespace zor
