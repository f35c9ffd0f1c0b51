/*
 * Builds the file in memory: palette indexes are enlarged into rows, deflated in one zlib call,
 * then wrapped in chunks, the palette before the image data as PNG requires.
 */
#include "host/win32/png.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "host/capture/png_chunks.h"

namespace zor::host {

std::string IndexedPng(const Image& frame) {
  // The rows, each behind its filter byte (0, none); a frame row shows as
  // 3 picture rows, each frame pixel 2.5 picture pixels across.
  const std::size_t row_bytes = 1 + kPngWidth;
  std::vector<uint8_t> raw(row_bytes * kPngHeight);
  for (int y = 0; y < kPngHeight; ++y) {
    uint8_t* row = &raw[static_cast<std::size_t>(y) * row_bytes];
    row[0] = 0;
    const uint8_t* source = &frame.pixels[static_cast<std::size_t>(y / 3) * Frame::kWidth];
    // Picture pixels 0 to 4 read frame pixels 0, 0, 0, 1, 1; the last, 1599, reads 639.
    for (int x = 0; x < kPngWidth; ++x) row[1 + x] = source[x * 2 / 5];
  }
  // Goes in as the worst-case capacity; compress2 overwrites it with the length used, hence the
  // resize.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return "";
  }
  packed.resize(packed_size);

  std::vector<uint8_t> palette;
  // Kept in order, since the rows hold indexes into it.
  for (const Rgb8& c : frame.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
  std::vector<uint8_t> png;
  AppendPngStart(png, kPngWidth, kPngHeight, PngColour::kIndexed);
  AppendPngChunk(png, "PLTE", palette);
  AppendPngChunk(png, "IDAT", packed);
  AppendPngChunk(png, "IEND", nullptr, 0);
  return {png.begin(), png.end()};
}

}  // namespace zor::host
