/*
 * Saves a screenshot under the first free number and words the notices about it. SaveNumbered has
 * the caller's function fill the file before a name is tried; both notices pass their path through
 * ShownPath, which makes it absolute where it can, shortens the home folder to ~ and escapes the
 * result for display.
 */
#include "host/capture/screenshot_file.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/capture/target_file.h"
#include "platform/shown.h"

namespace zor::host {
namespace {

bool IsSeparator(char c) { return c == '/' || c == std::filesystem::path::preferred_separator; }
// Between a folder and a name, as the system writes it.
constexpr char kSeparator[] = {static_cast<char>(std::filesystem::path::preferred_separator), '\0'};

// The current folder in UTF-8, or empty when it cannot be told.
std::string CurrentFolder() {
  std::error_code failed;
  const std::filesystem::path here = std::filesystem::current_path(failed);
  if (failed) return "";
  const std::u8string text = here.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string SaveNumbered(const std::string& folder, int* next_number,
                         const std::function<bool(TargetFile* file, std::string* error)>& write,
                         std::string* error) {
  TargetFile file;
  // On either failure the destructor of file discards what was written.
  if (!file.OpenInFolder(folder, error) || !write(&file, error)) return "";
  // An empty folder gets no separator, which would otherwise put the name in the root folder.
  const char* separator = folder.empty() || IsSeparator(folder.back()) ? "" : kSeparator;
  for (int number = *next_number;; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "zor-%04d.png", number);
    bool taken = false;
    // With *next_number at 3 and zor-0003.png taken, the file becomes zor-0004.png and
    // *next_number 5.
    if (file.CommitAs(name, &taken, error)) {
      *next_number = number + 1;
      return folder + separator + name;
    }
    if (!taken) return "";
  }
}

std::string ShownPath(const std::string& path, const std::string& home) {
  std::string full = path;
  if (full.empty() || !std::filesystem::path(full).is_absolute()) {
    const std::string here = CurrentFolder();
    if (!here.empty()) {
      std::string joined = here;
      if (!full.empty()) joined.append(IsSeparator(here.back()) ? "" : kSeparator).append(full);
      full = joined;
    }
  }
  std::string_view root = home;
  while (root.size() > 1 && IsSeparator(root.back())) root.remove_suffix(1);
  // The match must end at a separator: with home /home/u, /home/u/a.png becomes ~/a.png but
  // /home/u2/a.png stays. A home that is only a separator is left out.
  if (!root.empty() && !(root.size() == 1 && IsSeparator(root[0])) &&
      full.compare(0, root.size(), root) == 0 &&
      (full.size() == root.size() || IsSeparator(full[root.size()]))) {
    full.replace(0, root.size(), "~");
  }
  // Escaped last, so that home is compared with the path's own bytes.
  return platform::Shown(full);
}

std::string ScreenshotSavedNotice(const std::string& path, const std::string& home) {
  return "saved " + ShownPath(path, home);
}

std::string ScreenshotFailedNotice(const std::string& folder, const std::string& reason,
                                   const std::string& home) {
  return "screenshot not saved in " + ShownPath(folder, home) + ": " + platform::Shown(reason);
}

}  // namespace zor::host
