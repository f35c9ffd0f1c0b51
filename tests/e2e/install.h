// The built tree installed into a folder, as `make install DESTDIR=<folder>`
// does it, and the menu entry it puts there.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/e2e/process.h"

namespace zor::testing {

// Installs the build in ZOR_BUILD_DIR under `destdir` (its files land in
// destdir + ZOR_PREFIX).
inline ProcessResult InstallInto(const std::filesystem::path& destdir) {
  return RunProgram({"cmake", "--install", ZOR_BUILD_DIR}, {"DESTDIR=" + destdir.string()}, "/", "");
}

// The keys of a desktop entry's [Desktop Entry] group.
inline std::map<std::string, std::string> ReadDesktopEntry(const std::filesystem::path& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      in_group = line == "[Desktop Entry]";
    } else if (in_group && line.find('=') != std::string::npos) {
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

}  // namespace zor::testing
