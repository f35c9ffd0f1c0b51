// Makes the program's icons from the fire itself: runs the demo on a host
// that shows nothing, with the clock held so every build draws the same
// flames, takes the picture after a few seconds' worth of frames, and writes
// a square of the fire band as an RGB PNG at each size asked for, and the
// sizes up to 48 together as a Windows icon, the web page's favicon, and the
// 64x64 one as C++ source for the window host, which sets it as its window's
// icon.
//
//   usage: zor_make_icons <out-dir> <size>...   (zor.pal from the current directory)
//   writes <out-dir>/<size>x<size>/apps/zor.png, <out-dir>/zor.ico and
//   <out-dir>/window_icon.cpp
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/demo.h"
#include "host/frame/frame.h"
#include "platform/pc.h"

namespace zor {
namespace {

// The window host's icon, in pixels a side.
constexpr int kWindowIconSize = 64;
// Enough frames for the flames to climb the whole band.
constexpr int kFramesBeforePicture = 300;
// The square taken: the band's 49 rows (screen rows 150-198), the middle 49
// columns, in the frame's doubled pixels.
constexpr int kSquare = 98;
constexpr int kSquareLeft = host::Frame::kWidth / 2 - kSquare / 2;
constexpr int kSquareTop = 300;

// One in the morning, always.
class HeldClock final : public platform::Clock {
 public:
  platform::ClockReading Now() const override { return {1, 0, 0, 0}; }
};

// Counts the blits, keeps the picture at the chosen one and then ends the run.
class PictureHost final : public platform::Host {
 public:
  explicit PictureHost(host::Frame& frame) : frame_(frame) {}
  bool HasConsole() const override { return true; }
  void PollKeys(platform::Pc&) override {}
  void FrameDue(platform::Pc& pc, double) override {
    if (++blits_ != kFramesBeforePicture) return;
    frame_.Take(pc.vga);
    taken_ = true;
    pc.RequestQuit();
  }
  void WaitForKey(platform::Pc& pc) override { pc.RequestQuit(); }
  void ShowFinalScreen(platform::Pc&) override {}
  void Leave(platform::Pc&) override {}
  bool taken() const { return taken_; }

 private:
  host::Frame& frame_;
  int blits_ = 0;
  bool taken_ = false;
};

// For each of `out` pixels along one axis, the source pixels it covers of
// the square and their shares (box filter: exact for any scale up or down).
struct Tap {
  int source;
  double weight;
};
std::vector<std::vector<Tap>> BoxTaps(int out) {
  std::vector<std::vector<Tap>> taps(out);
  const double scale = static_cast<double>(kSquare) / out;
  for (int o = 0; o < out; ++o) {
    const double start = o * scale, end = (o + 1) * scale;
    for (int s = static_cast<int>(start); s < kSquare && s < end; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, start);
      if (covered > 0) taps[o].push_back({s, covered / scale});
    }
  }
  return taps;
}

std::vector<uint8_t> Scaled(const host::Image& frame, int size) {
  const std::vector<std::vector<Tap>> taps = BoxTaps(size);
  std::vector<uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double sum[3] = {0, 0, 0};
      for (const Tap& ty : taps[y]) {
        for (const Tap& tx : taps[x]) {
          const int index = (kSquareTop + ty.source) * host::Frame::kWidth + kSquareLeft + tx.source;
          const host::Rgb8 c = frame.palette[frame.pixels[index]];
          const double w = ty.weight * tx.weight;
          sum[0] += w * c.r;
          sum[1] += w * c.g;
          sum[2] += w * c.b;
        }
      }
      for (int i = 0; i < 3; ++i) {
        rgb[(static_cast<std::size_t>(y) * size + x) * 3 + i] =
            static_cast<uint8_t>(std::lround(std::min(255.0, sum[i])));
      }
    }
  }
  return rgb;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {  // libpng jumps back here on failure
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * size * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// An icon file of PNG images (as every browser reads them): the directory,
// one entry per image, then the images.
bool WriteIco(const std::string& path, const std::vector<std::pair<int, std::string>>& pngs) {
  std::string ico;
  auto u16 = [&ico](unsigned v) {
    ico += static_cast<char>(v & 0xFF);
    ico += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::size_t v) {
    u16(static_cast<unsigned>(v & 0xFFFF));
    u16(static_cast<unsigned>((v >> 16) & 0xFFFF));
  };
  u16(0);  // reserved
  u16(1);  // an icon
  u16(static_cast<unsigned>(pngs.size()));
  std::size_t offset = 6 + 16 * pngs.size();
  for (const auto& [size, png] : pngs) {
    ico += static_cast<char>(size >= 256 ? 0 : size);  // width, 0 for 256
    ico += static_cast<char>(size >= 256 ? 0 : size);  // height
    ico += '\0';                                       // no palette
    ico += '\0';                                       // reserved
    u16(1);                                            // colour planes
    u16(32);                                           // bits a pixel
    u32(png.size());
    u32(offset);
    offset += png.size();
  }
  for (const auto& entry : pngs) ico += entry.second;
  std::ofstream out(path, std::ios::binary);
  out << ico;
  return static_cast<bool>(out.flush());
}

// The window icon's pixels as the definition host/window/window_icon.h
// declares.
bool WriteWindowIconSource(const std::string& path, const std::vector<uint8_t>& rgb) {
  std::ofstream out(path);
  out << "// Made by zor_make_icons from the fire: the window's icon, " << kWindowIconSize << "x"
      << kWindowIconSize << " RGB.\n"
      << "#include \"host/window/window_icon.h\"\n\n"
      << "namespace zor::host {\n\n"
      << "const unsigned char kWindowIcon[kWindowIconSize * kWindowIconSize * 3] = {";
  for (std::size_t i = 0; i < rgb.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << int{rgb[i]} << ",";
  out << "\n};\n\n}  // namespace zor::host\n";
  return static_cast<bool>(out.flush());
}

}  // namespace
}  // namespace zor

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <out-dir> <size>...\n", argv[0]);
    return 2;
  }
  auto frame = std::make_unique<zor::host::Frame>();
  zor::PictureHost host(*frame);
  zor::platform::ConsoleHandles handles;
  zor::HeldClock clock;
  auto pc = std::make_unique<zor::platform::Pc>(
      zor::platform::PcParts{.host = &host, .handles = &handles, .clock = &clock});
  zor::RunDemo(*pc);
  if (!host.taken()) {
    std::fprintf(stderr, "%s: the demo ended before its picture was taken (is zor.pal here?)\n", argv[0]);
    return 1;
  }
  std::vector<std::pair<int, std::string>> icon_images;  // the PNGs for zor.ico
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
      return 2;
    }
    const fs::path dir = fs::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!zor::WritePng((dir / "zor.png").string(), zor::Scaled(frame->Rendered(), size), size)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (dir / "zor.png").c_str());
      return 1;
    }
    if (size <= 48) {
      std::ifstream in(dir / "zor.png", std::ios::binary);
      icon_images.emplace_back(size, std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  const fs::path window_icon = fs::path(argv[1]) / "window_icon.cpp";
  if (!zor::WriteWindowIconSource(window_icon.string(),
                                  zor::Scaled(frame->Rendered(), zor::kWindowIconSize))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], window_icon.c_str());
    return 1;
  }
  const fs::path ico = fs::path(argv[1]) / "zor.ico";
  if (!icon_images.empty() && !zor::WriteIco(ico.string(), icon_images)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], ico.c_str());
    return 1;
  }
  return 0;
}
