// The program's own path and its installed palette on a POSIX system.
#include <unistd.h>

#include <climits>
#include <string_view>

#include "app/drive.h"

namespace zor {

const char kFolderSeparator = '/';

std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// ZOR_INSTALL_BINDIR and ZOR_INSTALL_DATADIR come from the build: where an
// install puts the program and the shared files, below its prefix.
std::string InstalledPaletteFolder(const std::string& self) {
  const std::string tail = std::string("/") + ZOR_INSTALL_BINDIR + "/zor";
  if (self.size() <= tail.size() || !std::string_view(self).ends_with(tail)) return "";
  const std::string folder = self.substr(0, self.size() - tail.size()) + "/" + ZOR_INSTALL_DATADIR + "/zor";
  return access((folder + "/zor.pal").c_str(), R_OK) == 0 ? folder : "";
}

}  // namespace zor
