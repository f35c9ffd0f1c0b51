// The structure of a GIF file around its frames' compressed pixels, appended
// to a buffer: written by giflib on Linux, by zor's own few lines where there
// is no giflib (gif_file_windows.cpp), the same bytes either way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frame/frame.h"

namespace zor::host {

class GifFile {
 public:
  // Appends the header to `out`, which every later call appends to as well:
  // GIF89a, the 640x400 canvas with no global colour table (every frame
  // brings its own) and the 5:6 pixel shape, then the NETSCAPE2.0 block that
  // loops the animation forever. Null, with the reason in `error`, on failure.
  static std::unique_ptr<GifFile> Begin(std::vector<uint8_t>* out, std::string* error);
  ~GifFile();
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  // One image: its graphic control block (drawn over by the next, shown for
  // `delay_cs` hundredths), its descriptor at (left, top) with its own 256
  // colours, then `blocks` (LzwEncoder's sub-blocks, 8-bit codes) and the
  // empty block that ends them.
  bool PutImage(int left, int top, int width, int height, int delay_cs, const std::array<Rgb8, 256>& palette,
                const std::vector<uint8_t>& blocks, std::string* error);
  // The trailer. Nothing is written after it.
  bool End(std::string* error);

 private:
  struct State;
  explicit GifFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zor::host
