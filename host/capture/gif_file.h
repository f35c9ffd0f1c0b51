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
  // Where the global colour table stands in the file: written black by
  // Begin, filled in once the frames are known.
  static constexpr uint64_t kGlobalTableAt = 13;

  // Appends the header to `out`, which every later call appends to as well:
  // GIF89a, the 640x400 canvas with a global table of 256 colours (black
  // until filled in) and the 5:6 pixel shape, then the NETSCAPE2.0 block
  // that loops the animation forever. Null, with the reason in `error`, on
  // failure.
  static std::unique_ptr<GifFile> Begin(std::vector<uint8_t>* out, std::string* error);
  ~GifFile();
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  // One image: its graphic control block (drawn over by the next, shown for
  // `delay_cs` hundredths; pixels of index `transparent`, unless it is -1,
  // leave the picture below as it was), its descriptor at (left, top) with
  // its own 256 colours (`local`, or the global table when null), then
  // `blocks` (LzwEncoder's sub-blocks, 8-bit codes) and the empty block
  // that ends them.
  bool PutImage(int left, int top, int width, int height, int delay_cs, const std::array<Rgb8, 256>* local,
                int transparent, const std::vector<uint8_t>& blocks, std::string* error);
  // The trailer. Nothing is written after it.
  bool End(std::string* error);

 private:
  struct State;
  explicit GifFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zor::host
