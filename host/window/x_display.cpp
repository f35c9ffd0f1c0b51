#include "host/window/x_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zor::host {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's handler for a lost connection is one for the whole process and is
// given no argument of ours, so the watch's flag is known here: the one
// process-wide record of the window host, set and cleared by the watch.
bool* watched_lost = nullptr;

// Called by Xlib after the handler below in place of exit(1); by
// returning, the connection is left marked dead and the process goes on.
void NoteLost(Display*, void*) {
  if (watched_lost != nullptr) *watched_lost = true;
}

// Xlib's own report ("X connection to :0 broken") would be a second
// message beside the run's one line.
int QuietIoError(Display*) { return 0; }

// Xlib's function `name`, from the copy SDL has loaded (the program is not
// linked with it); null when there is none.
template <typename Function>
Function* Xlib(const char* name) {
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  void* found = dlsym(library, name);
  dlclose(library);  // SDL's own handle keeps it loaded
  return reinterpret_cast<Function*>(found);
}
#endif

// SDL's record of `window`'s system window, when it is an X window.
bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return window != nullptr && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool IsX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  return X11Info(window, &info);
}

bool OpenGlWithoutAGpu([[maybe_unused]] SDL_Window* window, const std::string& gl_software) {
  if (!gl_software.empty() && gl_software != "0" && strcasecmp(gl_software.c_str(), "false") != 0)
    return true;
  bool gpu = false;
  for (int node = 128; node < 136 && !gpu; ++node) {
    const int fd = open(("/dev/dri/renderD" + std::to_string(node)).c_str(), O_RDWR | O_CLOEXEC);
    gpu = fd >= 0;
    if (fd >= 0) close(fd);
  }
  if (!gpu) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  auto* query = Xlib<decltype(XQueryExtension)>("XQueryExtension");
  if (query == nullptr) return false;
  int opcode = 0, event = 0, error = 0;
  return !query(info.info.x11.display, "DRI3", &opcode, &event, &error) &&
         !query(info.info.x11.display, "DRI2", &opcode, &event, &error);
#else
  return false;
#endif
}

bool X11WindowSize([[maybe_unused]] SDL_Window* window, [[maybe_unused]] int* width,
                   [[maybe_unused]] int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  auto* attributes_of = Xlib<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
  XWindowAttributes attributes{};
  if (attributes_of == nullptr || !attributes_of(info.info.x11.display, info.info.x11.window, &attributes))
    return false;
  *width = attributes.width;
  *height = attributes.height;
  return attributes.width > 0 && attributes.height > 0;
#else
  return false;
#endif
}

bool X11WithoutWindowManager([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  auto* intern = Xlib<decltype(XInternAtom)>("XInternAtom");
  auto* property_of = Xlib<decltype(XGetWindowProperty)>("XGetWindowProperty");
  auto* release = Xlib<decltype(XFree)>("XFree");
  auto* root_of = Xlib<decltype(XDefaultRootWindow)>("XDefaultRootWindow");
  if (intern == nullptr || property_of == nullptr || release == nullptr || root_of == nullptr) return false;
  Display* display = info.info.x11.display;
  // A manager that keeps the EWMH names its check window on the root.
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = property_of(display, root_of(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                              &count, &after, &data);
  if (data != nullptr) release(data);
  return got != Success || type != XA_WINDOW || count == 0;
#else
  return false;
#endif
}

bool X11FillScreen([[maybe_unused]] SDL_Window* window, [[maybe_unused]] bool fill,
                   [[maybe_unused]] X11Place* before) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return false;
  auto* attributes_of = Xlib<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
  auto* move_resize = Xlib<decltype(XMoveResizeWindow)>("XMoveResizeWindow");
  auto* raise = Xlib<decltype(XRaiseWindow)>("XRaiseWindow");
  auto* flush = Xlib<decltype(XFlush)>("XFlush");
  if (attributes_of == nullptr || move_resize == nullptr || raise == nullptr || flush == nullptr)
    return false;
  Display* display = info.info.x11.display;
  const Window own = info.info.x11.window;
  if (fill) {
    XWindowAttributes mine{}, screen{};
    if (!attributes_of(display, own, &mine) || mine.root == None ||
        !attributes_of(display, mine.root, &screen))
      return false;
    // With no manager the window's parent is the root: its place is the screen's.
    *before = {mine.x, mine.y, mine.width, mine.height};
    move_resize(display, own, 0, 0, static_cast<unsigned>(screen.width),
                static_cast<unsigned>(screen.height));
    raise(display, own);
  } else {
    if (before->width <= 0 || before->height <= 0) return false;
    move_resize(display, own, before->x, before->y, static_cast<unsigned>(before->width),
                static_cast<unsigned>(before->height));
  }
  flush(display);
  return true;
#else
  return false;
#endif
}

DisplayWatch::DisplayWatch([[maybe_unused]] SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    // The copy of libwayland-client SDL has loaded (the program is not
    // linked with it).
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (library == nullptr) return;
    wayland_error_ = reinterpret_cast<int (*)(void*)>(dlsym(library, "wl_display_get_error"));
    dlclose(library);  // SDL's own handle keeps it loaded
    if (wayland_error_ != nullptr) wayland_ = info.info.wl.display;
    return;
  }
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem != SDL_SYSWM_X11) return;
  auto* set_exit_handler = Xlib<decltype(XSetIOErrorExitHandler)>("XSetIOErrorExitHandler");
  auto* set_handler = Xlib<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler");
  if (set_exit_handler == nullptr || set_handler == nullptr) return;  // an Xlib older than 1.7
  watched_lost = &lost_;
  set_exit_handler(info.info.x11.display, NoteLost, nullptr);
  saved_handler_ = reinterpret_cast<void (*)()>(set_handler(QuietIoError));
  restore_handler_ = reinterpret_cast<void (*)()>(set_handler);
  watching_ = true;
#endif
}

bool DisplayWatch::Lost() const {
  // A Wayland connection keeps the first error it met for good: the
  // compositor's end closed, or a protocol error, both final.
  return lost_ || (wayland_ != nullptr && wayland_error_(wayland_) != 0);
}

DisplayWatch::~DisplayWatch() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // The process-wide handler goes back to what it was.
  if (!watching_) return;
  reinterpret_cast<decltype(&XSetIOErrorHandler)>(restore_handler_)(
      reinterpret_cast<XIOErrorHandler>(saved_handler_));
  watched_lost = nullptr;
#endif
}

}  // namespace zor::host
