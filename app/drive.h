// The folder the emulated PC runs in: the one zor starts in, or, for an
// installed zor started where there is no zor.pal, the installed palette's.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"

namespace zor {

// The running program's own path, "" when the system does not tell it.
std::string OwnPath();

// Where a program at `self` finds its installed palette folder, "" for a
// program that is not installed (a build tree). On POSIX: the prefix `self`
// is installed under (its path ends in the configured bin folder and "zor")
// joined with the configured data folder and "zor", when that holds a
// zor.pal. On Windows: the folder of zor.exe itself, when it holds one.
std::string InstalledPaletteFolder(const std::string& self);

// The system's folder separator in the names above.
extern const char kFolderSeparator;

// The PC's current directory for a run that starts in `start_folder`: ""
// (the start folder itself) when it holds a zor.pal or the program is not
// installed; else the installed palette's folder, and one line on `err`
// says which zor.pal is used.
std::string ChooseDemoDrive(const std::string& self, const std::string& start_folder, std::FILE* err);

// The system's files, with the zor.pal of the PC's folder read from
// another file, a palette the user names for the run (read-only, as every
// file the PC opens); every other name, and every name when no palette is
// named, is the system's own.
class PaletteFiles final : public platform::SystemFiles {
 public:
  PaletteFiles(std::string folder, std::string palette)
      : folder_(std::move(folder)), palette_(std::move(palette)) {}
  int Open(const char* path, int flags) override;

 private:
  std::string folder_;   // the PC's folder, as DosFiles joins names to it; "" for the process's own
  std::string palette_;  // "" for none
};

// The PC's drive: the folder it runs in and the files it reads there.
struct DemoDrive {
  std::string folder;
  PaletteFiles files;
};

// The drive for a run that starts in `start_folder`: with a `palette`
// named, the start folder, its zor.pal read from `palette`; else the folder
// ChooseDemoDrive picks. Null with a message in `error` for a palette that
// cannot be read.
std::unique_ptr<DemoDrive> OpenDemoDrive(const std::string& palette, const std::string& start_folder,
                                         std::FILE* err, std::string* error);

}  // namespace zor
