// What the desktop window's cost is set against: a plain X program that
// shows the same fire in a window of its own through an MIT-SHM image, with
// nothing more than the picture needs. 70 times a second the fire steps
// (zor's own step, so the band is the same), the rows of the 320x200
// picture that changed are looked up in the palette and scaled to the
// window as the window's sharp scaling does (each pixel a whole number of
// pixels, the 640x400 doubled picture's edges blended), and only those rows
// of the image go to the server.
//
//   zor_plain_window [--width=960] [--height=720] [--seconds=10] [--palette=zor.pal]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fire/fire.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kBandTop = 150;  // where the demo blits the fire

// One output pixel of the sharp scaling: the doubled picture's pixels
// before and after it, and the second's weight in 256ths.
struct Tap {
  int before, after;
  uint32_t weight;
};

// The taps of `out` pixels from a doubled size of `doubled` pixels, each
// enlarged `prescale` times first.
std::vector<Tap> Taps(int doubled, int prescale, int out) {
  const int enlarged = doubled * prescale;
  std::vector<Tap> taps(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    const double at = std::clamp((i + 0.5) * enlarged / out - 0.5, 0.0, enlarged - 1.0);
    const int p = static_cast<int>(at);
    const int q = std::min(p + 1, enlarged - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    // The doubled picture's pixel p is the picture's p / 2.
    tap.before = p / prescale / 2;
    tap.after = q / prescale / 2;
    tap.weight = tap.before == tap.after ? 0 : static_cast<uint32_t>(std::lround((at - p) * 256));
  }
  return taps;
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const uint32_t green = (((a & 0xFF00u) * keep + (b & 0xFF00u) * weight) >> 8) & 0xFF00u;
  return 0xFF000000u | red_blue | green;
}

// The palette's 256 colours as XRGB words (a JASC text palette); grey
// steps where the file cannot be read.
std::vector<uint32_t> ReadPalette(const std::string& path) {
  std::vector<uint32_t> colours(256);
  for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = 0x010101u * static_cast<uint32_t>(i);
  std::ifstream in(path);
  std::string magic, version;
  int count = 0;
  if (!(in >> magic >> version >> count) || magic != "JASC-PAL") return colours;
  for (int i = 0; i < std::min(count, 256); ++i) {
    unsigned r = 0, g = 0, b = 0;
    if (!(in >> r >> g >> b)) break;
    colours[static_cast<std::size_t>(i)] = (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
  }
  return colours;
}

bool Option(const char* arg, const char* name, std::string* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 960, height = 720;
  double seconds = 10;
  std::string palette_path = "zor.pal";
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (Option(argv[i], "--width", &v)) {
      width = std::atoi(v.c_str());
    } else if (Option(argv[i], "--height", &v)) {
      height = std::atoi(v.c_str());
    } else if (Option(argv[i], "--seconds", &v)) {
      seconds = std::atof(v.c_str());
    } else if (Option(argv[i], "--palette", &v)) {
      palette_path = v;
    } else {
      std::fprintf(stderr,
                   "usage: zor_plain_window [--width=W] [--height=H] [--seconds=S] [--palette=FILE]\n");
      return 2;
    }
  }
  if (width < 1 || height < 1) return 2;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "zor_plain_window: no display\n");
    return 1;
  }
  if (!XShmQueryExtension(display)) {
    std::fprintf(stderr, "zor_plain_window: the display has no MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XClassHint hint{const_cast<char*>("zor_plain_window"), const_cast<char*>("zor_plain_window")};
  XSetClassHint(display, window, &hint);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  const GC gc = XCreateGC(display, window, 0, nullptr);

  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr || image->bits_per_pixel != 32) {
    std::fprintf(stderr, "zor_plain_window: no 32-bit shared image\n");
    return 1;
  }
  segment.shmid =
      shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both have let go
  const auto stride = static_cast<std::size_t>(image->bytes_per_line) / sizeof(uint32_t);
  auto* pixels = reinterpret_cast<uint32_t*>(image->data);
  std::fill(pixels, pixels + stride * static_cast<std::size_t>(height), 0xFF000000u);

  const std::vector<uint32_t> palette = ReadPalette(palette_path);
  const std::vector<Tap> columns = Taps(2 * kWidth, std::max(1, width / (2 * kWidth)), width);
  const std::vector<Tap> rows = Taps(2 * kHeight, std::max(1, height / (2 * kHeight)), height);
  std::vector<uint8_t> picture(kWidth * kHeight, 0);
  std::vector<uint32_t> xrgb(kWidth * kHeight, 0xFF000000u);
  std::vector<uint32_t> across(static_cast<std::size_t>(width) * kHeight);
  std::vector<uint8_t> changed(kHeight, 1);

  zor::FireBlock block{};
  zor::RandomState random;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  constexpr long kFrameNs = 1'000'000'000 / 70;
  const long long frames = std::llround(seconds * 70);
  for (long long frame = 0; frame < frames; ++frame) {
    zor::FireStepOn(block, random);
    for (int y = 0; y < zor::kFireRows; ++y) {
      const uint8_t* from = block.data() + zor::kImageHeaderBytes + y * kWidth;
      uint8_t* to = picture.data() + (kBandTop + y) * kWidth;
      if (std::memcmp(from, to, kWidth) == 0) continue;
      std::memcpy(to, from, kWidth);
      changed[static_cast<std::size_t>(kBandTop + y)] = 1;
    }
    for (int y = 0; y < kHeight; ++y) {
      if (!changed[static_cast<std::size_t>(y)]) continue;
      for (int x = 0; x < kWidth; ++x) xrgb[y * kWidth + x] = palette[picture[y * kWidth + x]];
    }
    // Each changed row scaled across once; each window row is one of them,
    // or two blended.
    for (int y = 0; y < kHeight; ++y) {
      if (!changed[static_cast<std::size_t>(y)]) continue;
      const uint32_t* in = xrgb.data() + y * kWidth;
      uint32_t* out = across.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        const Tap& tap = columns[static_cast<std::size_t>(x)];
        out[x] = tap.weight == 0 ? in[tap.before] : Mix(in[tap.before], in[tap.after], tap.weight);
      }
    }
    int first = height, last = 0;
    for (int y = 0; y < height; ++y) {
      const Tap& down = rows[static_cast<std::size_t>(y)];
      if (!changed[static_cast<std::size_t>(down.before)] && !changed[static_cast<std::size_t>(down.after)])
        continue;
      const uint32_t* a = across.data() + static_cast<std::size_t>(down.before) * width;
      const uint32_t* b = across.data() + static_cast<std::size_t>(down.after) * width;
      uint32_t* out = pixels + static_cast<std::size_t>(y) * stride;
      if (down.weight == 0) {
        std::memcpy(out, a, static_cast<std::size_t>(width) * sizeof *out);
      } else {
        for (int x = 0; x < width; ++x) out[x] = Mix(a[x], b[x], down.weight);
      }
      first = std::min(first, y);
      last = y + 1;
    }
    std::fill(changed.begin(), changed.end(), uint8_t{0});
    if (last > first) {
      XShmPutImage(display, window, gc, image, 0, first, 0, first, static_cast<unsigned>(width),
                   static_cast<unsigned>(last - first), False);
      XSync(display, False);
    }
    next.tv_nsec += kFrameNs;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  XShmDetach(display, &segment);
  image->data = nullptr;  // the segment's, not the heap's
  XDestroyImage(image);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
