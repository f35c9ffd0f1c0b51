#include "app/drive.h"

#include <unistd.h>

#include <string_view>

#include "platform/files.h"
#include "platform/shown.h"

namespace zor {

// ZOR_INSTALL_BINDIR and ZOR_INSTALL_DATADIR come from the build: where an
// install puts the program and the shared files, below its prefix.
std::string InstalledPaletteFolder(const std::string& self) {
  const std::string tail = std::string("/") + ZOR_INSTALL_BINDIR + "/zor";
  if (self.size() <= tail.size() || !std::string_view(self).ends_with(tail)) return "";
  const std::string folder = self.substr(0, self.size() - tail.size()) + "/" + ZOR_INSTALL_DATADIR + "/zor";
  return access((folder + "/zor.pal").c_str(), R_OK) == 0 ? folder : "";
}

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
  std::fprintf(err, "zor: %s\n",
               platform::Shown(files.LastFailure() + "; using " + installed + "/zor.pal").c_str());
  return installed;
}

}  // namespace zor
