// Talking to the X server directly: asking a window to close as a window
// manager's close button does, and reading what a window shows. Kept apart
// because Xlib's macros (None, Bool, ...) clash with googletest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zor::testing {
namespace {

// Xlib's default handler ends the process; a window that goes away while it
// is read is only a failed photograph.
int last_error = 0;
int NoteError(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool RequestWindowClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  XCloseDisplay(x);
  return sent;
}

bool WindowManagerManagesWindows(const std::string& display, int seconds) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const Window root = DefaultRootWindow(x);
  const Window probe = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(x, probe, StructureNotifyMask);
  bool managed = false;
  // A map the manager missed while it started is asked again each second.
  for (int tries = 0; tries < seconds * 10 && !managed; ++tries) {
    if (tries % 10 == 0) {
      XUnmapWindow(x, probe);
      XMapWindow(x, probe);
      XFlush(x);
    }
    for (XEvent event; XCheckTypedWindowEvent(x, probe, ReparentNotify, &event);) {
      managed = managed || event.xreparent.parent != root;
    }
    if (!managed) {
      timespec tenth{0, 100'000'000};
      nanosleep(&tenth, nullptr);
    }
  }
  XDestroyWindow(x, probe);
  XCloseDisplay(x);
  return managed;
}

// Reads the window's pixels as 8-bit RGB, without grabbing the server (so
// the program drawing there never waits on the test).
bool PhotographWindow(const std::string& display, unsigned long window, int* width, int* height,
                      std::vector<uint8_t>* rgb) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XErrorHandler previous = XSetErrorHandler(NoteError);
  last_error = 0;
  bool ok = false;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable) {
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(x, False);
    if (image != nullptr && last_error == 0) {
      *width = attributes.width;
      *height = attributes.height;
      rgb->resize(static_cast<std::size_t>(*width) * *height * 3);
      const int red = Shift(image->red_mask), green = Shift(image->green_mask),
                blue = Shift(image->blue_mask);
      std::size_t at = 0;
      for (int y = 0; y < *height; ++y) {
        for (int px = 0; px < *width; ++px) {
          const unsigned long pixel = XGetPixel(image, px, y);
          (*rgb)[at++] = static_cast<uint8_t>((pixel & image->red_mask) >> red);
          (*rgb)[at++] = static_cast<uint8_t>((pixel & image->green_mask) >> green);
          (*rgb)[at++] = static_cast<uint8_t>((pixel & image->blue_mask) >> blue);
        }
      }
      ok = true;
    }
    if (image != nullptr) XDestroyImage(image);
  }
  XSync(x, False);
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return ok;
}

bool PointerInvisible(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  int event_base = 0, error_base = 0;
  bool invisible = false;
  if (XFixesQueryExtension(x, &event_base, &error_base)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
      invisible = true;
      for (int i = 0; i < image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) != 0) invisible = false;  // ARGB: any alpha shows
      }
      XFree(image);
    }
  }
  XCloseDisplay(x);
  return invisible;
}

}  // namespace zor::testing
