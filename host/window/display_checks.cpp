#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/window/window_host.h"

namespace zor::host {
namespace {

// Whether a server listens on this local socket (`abstract`: in Linux's
// abstract namespace). Connects and hangs up at once.
bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name is its bytes only; a path ends at its NUL.
  const auto length =
      static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size() : sizeof address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return answers;
}

// Whether a server accepts a TCP connection to host:port within a second.
bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  for (addrinfo* a = found; a != nullptr && !answers; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answers = true;
    } else if (errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      answers =
          poll(&wait, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return answers;
}

// Whether the X server that DISPLAY ("[host]:number[.screen]") names takes
// connections.
bool XServerAnswers(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return false;
  const std::string host = display.substr(0, colon);
  const int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return UnixSocketAnswers(path, true) || UnixSocketAnswers(path, false);
  }
  return TcpAnswers(host, 6000 + number);
}

// Whether the Wayland compositor that WAYLAND_DISPLAY names (`name`, a
// path or a name in XDG_RUNTIME_DIR, `runtime_dir`) takes connections.
bool WaylandAnswers(const std::string& name, const std::string& runtime_dir) {
  if (name.front() == '/') return UnixSocketAnswers(name, false);
  return !runtime_dir.empty() && UnixSocketAnswers(runtime_dir + "/" + name, false);
}

}  // namespace

bool WindowDisplayAvailable(const Settings& settings) {
  // A look at the display's socket only: starting SDL's video here would
  // cost tens of milliseconds, and the window host starts it anyway.
  return (!settings.display.empty() && XServerAnswers(settings.display)) ||
         (!settings.wayland_display.empty() &&
          WaylandAnswers(settings.wayland_display, settings.runtime_dir));
}

}  // namespace zor::host
