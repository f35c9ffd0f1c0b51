// The zlib streams inside PNG files and the CRC of their chunks: through
// zlib where the build has it; where it has not (the web page), streams of
// stored (uncompressed) blocks, which every PNG reader takes as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::host {

// The CRC-32 of `size` bytes, as a PNG chunk carries it.
uint32_t Crc32(const uint8_t* bytes, std::size_t size);

// Inflates the zlib stream of `in_size` bytes at `in` into `out`, which it
// must fill exactly. False for anything else: not such a stream (or, where
// the build has no zlib, one with compressed blocks), or another size.
bool Inflate(const uint8_t* in, std::size_t in_size, uint8_t* out, std::size_t out_size);

}  // namespace zor::host
