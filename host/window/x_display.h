// The display connection under an SDL window. X: a lost connection (the
// server gone, the window's client killed) is noted instead of ending the
// process, as Xlib would by default. Wayland: a compositor gone is seen in
// the connection's error.
#pragma once

#include <string>

struct SDL_Window;

namespace zor::host {

// Whether `window` is on an X display (SDL's x11 driver).
bool IsX11Window(SDL_Window* window);

// Whether OpenGL in `window`, on an X display, would be drawn by the
// processor: Mesa is told so (`gl_software`, LIBGL_ALWAYS_SOFTWARE's value,
// neither empty nor "0" nor "false"), there is no GPU render node to open,
// or the X server renders nothing directly (neither DRI3 nor DRI2: Xvfb, a
// display across the network). Makes no OpenGL context.
bool OpenGlWithoutAGpu(SDL_Window* window, const std::string& gl_software);

// The size the X server gives `window` now, in pixels; false off X. Without
// a window manager a fullscreen request leaves the window its size while SDL
// takes it for the display's: this is the size that shows.
bool X11WindowSize(SDL_Window* window, int* width, int* height);

// Whether `window` is on an X display with no window manager that keeps the
// EWMH (no _NET_SUPPORTING_WM_CHECK window on the root): nobody there acts
// on a request for full screen. False off X.
bool X11WithoutWindowManager(SDL_Window* window);

// Where an X window lies on the screen (the root window's coordinates).
struct X11Place {
  int x = 0, y = 0, width = 0, height = 0;
};

// Moves `window`, on an X display, over the whole screen and raises it,
// after noting where it was in `*before`; with `fill` false, puts it back to
// `before`. What a window manager does for full screen, for a display
// without one. False off X or when the window's place cannot be read.
bool X11FillScreen(SDL_Window* window, bool fill, X11Place* before);

class DisplayWatch {
 public:
  // Watches the X or Wayland connection of `window`; with another video
  // driver, or none, it watches nothing and is never lost. Ends before SDL quits (SDL
  // unloads Xlib). Once it is lost, SDL must not be shut down: it holds a
  // second connection to the same server, whose closing would find it gone
  // and end the process.
  explicit DisplayWatch(SDL_Window* window);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // True once the connection has been lost; from then on X calls return at
  // once and nothing reaches the screen.
  bool Lost() const;

 private:
  void* wayland_ = nullptr;                // the wl_display, when on Wayland
  int (*wayland_error_)(void*) = nullptr;  // libwayland-client's wl_display_get_error
  bool watching_ = false;
  bool lost_ = false;
  void (*saved_handler_)() = nullptr;    // Xlib's process-wide one, as it was
  void (*restore_handler_)() = nullptr;  // Xlib's function that sets it
};

}  // namespace zor::host
