/*
 * Builds PNG data by appending to a caller's byte vector, so successive calls lay chunks end to
 * end. Integers go out most significant byte first, as PNG requires, and the chunk writer uses the
 * same helper for its length and CRC.
 */
#include "host/capture/png_chunks.h"

#include <iterator>

#include "host/capture/zlib_stream.h"

namespace zor::host {

// 640 is 0x00000280 and goes out as 00 00 02 80.
void PutPngU32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutPngU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendPngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t size) {
  PutPngU32(out, static_cast<uint32_t>(size));
  // An index, not a pointer, since the inserts below may reallocate `out`. The CRC starts here and
  // so leaves out the length.
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  // An empty chunk may come with a null `data`, which is then left untouched.
  if (size > 0) out.insert(out.end(), data, data + size);
  PutPngU32(out, Crc32(&out[type_at], 4 + size));
}

void AppendPngStart(std::vector<uint8_t>& out, uint32_t width, uint32_t height, PngColour colour) {
  out.insert(out.end(), std::begin(kPngSignature), std::end(kPngSignature));
  std::vector<uint8_t> header;
  PutPngU32(header, width);
  PutPngU32(header, height);
  // 8 bits a sample, the colour type, deflate, adaptive filters, no interlace
  header.insert(header.end(), {8, static_cast<uint8_t>(colour), 0, 0, 0});
  AppendPngChunk(out, "IHDR", header);
}

}  // namespace zor::host
