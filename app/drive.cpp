#include "app/drive.h"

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

}  // namespace zor
