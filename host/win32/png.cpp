#include "host/win32/png.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace zor::host {
namespace {

void PutBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: its length, type and data, then the CRC of type and data.
void PutChunk(std::string& out, const char type[5], const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string IndexedPng(const Frame& frame) {
  // The rows, each behind its filter byte (0, none); a frame row shows as
  // 3 picture rows, each frame pixel 2.5 picture pixels across.
  const std::size_t row_bytes = 1 + kPngWidth;
  std::vector<uint8_t> raw(row_bytes * kPngHeight);
  for (int y = 0; y < kPngHeight; ++y) {
    uint8_t* row = &raw[static_cast<std::size_t>(y) * row_bytes];
    row[0] = 0;
    const uint8_t* source = &frame.pixels[static_cast<std::size_t>(y / 3) * Frame::kWidth];
    for (int x = 0; x < kPngWidth; ++x) row[1 + x] = source[x * 2 / 5];
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return "";
  }
  packed.resize(packed_size);

  std::string header;
  PutBigEndian(header, kPngWidth);
  PutBigEndian(header, kPngHeight);
  header += std::string{8, 3, 0, 0, 0};  // 8 bits, indexed colour, deflate, filters, no interlace
  std::string palette;
  for (const Rgb8& c : frame.palette)
    palette += std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

}  // namespace zor::host
