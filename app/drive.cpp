#include "app/drive.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/settings/shown.h"
#include "platform/files.h"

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
  std::fprintf(err, "zor: %s; using %s/zor.pal\n", files.LastFailure().c_str(), installed.c_str());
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
    return std::make_unique<DemoDrive>(ChooseDemoDrive(OwnPath(), start_folder, err), PaletteFiles("", ""));
  // Checked before the run, so that a name mistyped is told as the user
  // typed it, not as the demo's own zor.pal.
  if (std::FILE* file = std::fopen(palette.c_str(), "rb")) {
    std::fclose(file);
  } else {
    *error = "cannot read the palette " + host::Shown(palette) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<DemoDrive>("", PaletteFiles("", palette));
}

}  // namespace zor
