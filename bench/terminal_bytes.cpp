// What the terminal host sends for the fire, per protocol: bytes a picture
// for 24-bit half blocks, half blocks in palette indexes, sixel and the kitty protocol on the same frames,
// their ratio to the half blocks' (the ratio of bytes a second at one frame
// rate), the bytes a second at the host's own rates (every frame of the PC's
// 70 for cells, images as a terminal that falls behind gets them), and the
// time each takes to make a picture. Prints the medians and whether the
// images keep within twice the half blocks' bytes at the host's rates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fire/fire.h"
#include "host/frame/frame.h"
#include "host/terminal/graphics.h"
#include "host/terminal/painter.h"
#include "host/terminal/terminal_host.h"
#include "platform/vga.h"

namespace zor {
namespace {

constexpr int kBurnInSteps = 500;
constexpr int kPictures = 420;  // six seconds at 70 frames a second
constexpr int kStepsPerPicture = 1;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The data folder's palette into the colour table, 0-255 scaled to 0-63.
void LoadColours(platform::Vga& vga) {
  std::ifstream in(std::string(ZOR_DATA) + "/zor.pal");
  std::string line;
  for (int skip = 0; skip < 3 && std::getline(in, line); ++skip) {
  }
  for (int i = 0; i < 256 && std::getline(in, line); ++i) {
    std::istringstream values(line);
    int r = 0, g = 0, b = 0;
    values >> r >> g >> b;
    vga.OutPort(platform::kDacWriteIndexPort, static_cast<uint8_t>(i));
    for (int v : {r, g, b}) vga.OutPort(platform::kDacDataPort, static_cast<uint8_t>((v * 63 + 127) / 255));
  }
}

struct Figures {
  double bytes_per_picture = 0, microseconds = 0;
};

struct Terminal {
  int columns, rows, cell_width, cell_height;
};

}  // namespace
}  // namespace zor

int main() {
  using namespace zor;
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  LoadColours(vga);
  FireBlock block{};
  RandomState random;
  auto step = [&] {
    FireStepOn(block, random);
    std::copy_n(block.begin() + kImageHeaderBytes, kFireWidth * kFireRows, vga.Pixels().begin() + 150 * 320);
  };
  for (int i = 0; i < kBurnInSteps; ++i) step();
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kPictures; ++i) {
    for (int k = 0; k < kStepsPerPicture; ++k) step();
    frames.emplace_back(vga.Pixels().begin(), vga.Pixels().end());
  }

  auto frame = std::make_unique<host::Frame>();
  const double pc_rate = 70;  // the PC's speed on a screen
  const Terminal terminals[] = {{160, 50, 8, 16}, {100, 40, 8, 15}, {80, 24, 10, 20}};
  bool within = true;
  std::printf("%-22s %-12s %14s %8s %14s %8s %12s\n", "terminal", "protocol", "bytes/picture", "pics/s",
              "bytes/s", "ratio", "us/picture");
  for (const Terminal& t : terminals) {
    double blocks_per_second = 0;
    struct Way {
      host::Graphics protocol;
      bool palette;  // half blocks in palette indexes, the palette set with OSC 4
    };
    for (const Way way : {Way{host::Graphics::kBlocks, false}, Way{host::Graphics::kBlocks, true},
                          Way{host::Graphics::kSixel, false}, Way{host::Graphics::kKitty, false}}) {
      const host::Graphics protocol = way.protocol;
      host::Painter painter(host::ColourDepth::kTrueColour, nullptr, way.palette);
      host::ImagePainter images(protocol);
      host::ImageBudget budget;
      painter.Resize(t.columns, t.rows);
      images.Resize(t.columns, t.rows, t.cell_width, t.cell_height);
      budget.Resize(t.columns, t.rows);
      std::vector<double> bytes, micros;
      double total = 0, next_image_s = 0;
      int pictures = 0;
      constexpr int kSkipped = 10;  // the first frames send the whole screen
      for (std::size_t i = 0; i < frames.size(); ++i) {
        std::copy(frames[i].begin(), frames[i].end(), vga.Pixels().begin());
        const double now = static_cast<double>(i) / pc_rate;
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        frame->Take(vga);  // as the host's presenter takes each frame it shows
        if (protocol == host::Graphics::kBlocks) {
          painter.ComposeGraphics(*frame);
          painter.EmitChanges(out);
        } else {
          // As the terminal host does: at most its image rate, and within
          // the budget.
          budget.Earn(*frame);
          if (i > 0 && (now < next_image_s || !budget.Allows())) continue;
          next_image_s = std::max(next_image_s + 1.0 / host::TerminalHost::kMaxImagesPerSecond, now);
          images.Emit(*frame, out);
          budget.Spend(out.size());
        }
        const auto end = std::chrono::steady_clock::now();
        if (i < kSkipped) continue;
        ++pictures;
        total += static_cast<double>(out.size());
        bytes.push_back(static_cast<double>(out.size()));
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
      const double seconds = static_cast<double>(frames.size() - kSkipped) / pc_rate;
      const double per_second = total / seconds;
      if (protocol == host::Graphics::kBlocks && !way.palette) blocks_per_second = per_second;
      const double ratio = per_second / blocks_per_second;
      // One image may go out before its earnings are in.
      if (protocol != host::Graphics::kBlocks && ratio > 2.0 + Median(bytes) / seconds / blocks_per_second)
        within = false;
      const char* name = way.palette                           ? "palette blocks"
                         : protocol == host::Graphics::kBlocks ? "half blocks"
                         : protocol == host::Graphics::kSixel  ? "sixel"
                                                               : "kitty";
      char size[64];
      std::snprintf(size, sizeof size, "%dx%d cells of %dx%d", t.columns, t.rows, t.cell_width,
                    t.cell_height);
      std::printf("%-22s %-12s %14.0f %8.1f %14.0f %8.3f %12.0f\n", size, name, Median(bytes),
                  pictures / seconds, per_second, ratio, Median(micros));
    }
  }
  std::printf("images within twice the half blocks' bytes a second: %s\n", within ? "yes" : "NO");
  return within ? 0 : 1;
}
