// A screenshot's file, the same on every system: its numbered name, taken
// once the file is complete, and what its notice says (the window's title
// for a moment, and a line on standard error for a failure).
#pragma once

#include <functional>
#include <string>

namespace zor::host {

class TargetFile;

// Saves a screenshot in `folder` (empty: the current one) as zor-0001.png,
// zor-0002.png, ..., the first name not taken, never replacing a file.
// `write` fills the file, false with the reason on failure. The file is
// complete before it has its name: a failure leaves nothing. `next_number`
// is where the search starts; it is moved past the name used, and stays
// where it was on a failure, so that the next try takes that number again.
// Returns the file's path, or an empty string with the system's reason in
// `error`.
std::string SaveNumbered(const std::string& folder, int* next_number,
                         const std::function<bool(TargetFile* file, std::string* error)>& write,
                         std::string* error);

// "saved ~/Pictures/zor-0001.png" for the file saved at `path`.
std::string ScreenshotSavedNotice(const std::string& path, const std::string& home);
// "screenshot not saved in ~/Pictures: No space left on device" for a
// screenshot that could not be saved in `folder` (empty: the current one)
// for the system's `reason`.
std::string ScreenshotFailedNotice(const std::string& folder, const std::string& reason,
                                   const std::string& home);

// `path` as a notice shows it: from ~ when it is `home` or under it, the
// current folder's own path for an empty or relative one; control
// characters and bytes that are not UTF-8 as \xHH.
std::string ShownPath(const std::string& path, const std::string& home);

}  // namespace zor::host
