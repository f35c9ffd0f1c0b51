// The one place PNG files are put together chunk by chunk (the animated
// recording and the Windows screenshot): the signature, the header, and each
// chunk with its length and CRC. The pixels' compression is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::host {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The bytes of an IHDR chunk: 8-bit indexed colour, or 8-bit RGB.
enum class PngColour : uint8_t { kIndexed = 3, kRgb = 2 };

void PutPngU32(std::vector<uint8_t>& out, uint32_t value);
void PutPngU16(std::vector<uint8_t>& out, uint16_t value);

// Appends a whole chunk to `out`: its length, its four-letter type, `size`
// bytes of data, and the CRC of type and data.
void AppendPngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t size);
inline void AppendPngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  AppendPngChunk(out, type, data.data(), data.size());
}

// The signature and the IHDR chunk of a width x height picture, 8 bits a
// sample, no interlace.
void AppendPngStart(std::vector<uint8_t>& out, uint32_t width, uint32_t height, PngColour colour);

}  // namespace zor::host
