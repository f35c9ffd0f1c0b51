// The program's own path on a POSIX system: what /proc/self/exe names.
#include <unistd.h>

#include <climits>

#include "app/drive.h"

namespace zor {

std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace zor
