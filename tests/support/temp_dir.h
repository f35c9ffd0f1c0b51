// A fresh folder of the test's own under the system's temporary folder,
// made by mkdtemp, so that no two tests or runs ever share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace zor::testing {

// Makes <temp>/<prefix>-XXXXXX and returns its path; throws when it cannot.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

}  // namespace zor::testing
