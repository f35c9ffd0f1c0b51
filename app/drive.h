// The folder the emulated PC runs in: the one zor starts in, or, for an
// installed zor started where there is no zor.pal, the installed palette's.
#pragma once

#include <cstdio>
#include <string>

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

}  // namespace zor
