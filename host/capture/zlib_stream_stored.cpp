// The zlib streams without zlib: the rows go into stored blocks, as they
// are, with the stream's header and Adler-32 around them; such streams, and
// only such, are read back.
#include <algorithm>
#include <array>
#include <vector>

#include "host/capture/encoder_pool.h"
#include "host/capture/png_rows.h"
#include "host/capture/zlib_stream.h"

namespace zor::host {
namespace {

// The longest stored block: its length is 16 bits.
constexpr std::size_t kLongestBlock = 65535;
// Deflate with a 32 KiB window, no dictionary; the pair is a multiple of 31.
constexpr uint8_t kStreamHeader[2] = {0x78, 0x01};

// Both sums are reduced below 65521 at each step, so each fits 16 bits and the two pack into one
// word. No bytes give 1; the single byte 0x61 gives a = 98 and b = 98, so 0x00620062.
uint32_t Adler32(const uint8_t* bytes, std::size_t size) {
  constexpr uint32_t kBase = 65521;
  uint32_t a = 1, b = 0;
  for (std::size_t i = 0; i < size; ++i) {
    a = (a + bytes[i]) % kBase;
    b = (b + a) % kBase;
  }
  return b << 16 | a;
}

// Replaces whatever `out` held. 70000 bytes become a block of 65535 and a last one of 4465.
void Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  out.assign(std::begin(kStreamHeader), std::end(kStreamHeader));
  std::size_t at = 0;
  // The test comes after the body so that empty input still gets one block, of length 0 and marked
  // last; without it the stream would have no end.
  do {
    const std::size_t length = std::min(kLongestBlock, in.size() - at);
    const bool last = at + length == in.size();
    out.push_back(last ? 1 : 0);  // BFINAL, then BTYPE 00: stored
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    // The complement of the length, low byte first like the length itself: 5 goes out as 05 00 FA
    // FF. Inflate refuses a block where the two do not match.
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
               in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < in.size());
  // Taken over the plain bytes, not the blocks, and written high byte first, unlike the block
  // lengths.
  const uint32_t adler = Adler32(in.data(), in.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

}  // namespace

uint32_t Crc32(const uint8_t* bytes, std::size_t size) {
  // Built once, at the first call; the language makes that initialisation safe between threads.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool Inflate(const uint8_t* in, std::size_t in_size, uint8_t* out, std::size_t out_size) {
  // The size test must stand first, as the others read two bytes. 0x78 0x01 passes: 0x7801 is
  // 30721, or 31 * 991.
  if (in_size < 2 || (in[0] & 0x0F) != 8 || ((in[0] << 8) | in[1]) % 31 != 0 || (in[1] & 0x20) != 0)
    return false;
  std::size_t at = 2, filled = 0;
  for (bool last = false; !last;) {
    if (in_size - at < 5 || (in[at] & 0x06) != 0) return false;  // stored blocks only
    last = (in[at] & 1) != 0;
    const std::size_t length = in[at + 1] | static_cast<std::size_t>(in[at + 2]) << 8;
    const std::size_t check = in[at + 3] | static_cast<std::size_t>(in[at + 4]) << 8;
    at += 5;
    // These tests come before the copy and keep `at` and `filled` within their sizes, so the
    // unsigned subtractions never wrap.
    if ((length ^ check) != 0xFFFF || in_size - at < length || out_size - filled < length) return false;
    std::copy(in + at, in + at + length, out + filled);
    at += length;
    filled += length;
  }
  // Exactly the four checksum bytes may remain. On a false return here or later, `out` has already
  // been written to.
  if (in_size - at != 4 || filled != out_size) return false;
  const uint32_t adler = static_cast<uint32_t>(in[at]) << 24 | static_cast<uint32_t>(in[at + 1]) << 16 |
                         static_cast<uint32_t>(in[at + 2]) << 8 | in[at + 3];
  return adler == Adler32(out, out_size);
}

struct PngDeflater::State {
  std::vector<uint8_t> rows;
};

PngDeflater::PngDeflater() : state_(std::make_unique<State>()) {}

PngDeflater::~PngDeflater() = default;

// The filtered rows live in the shared state, so one deflater can serve only one Encode at a time.
void PngDeflater::Encode(EncodeJob& job) {
  FilterRows(job.pixels.data(), job.width, job.height, job.bytes_per_pixel, state_->rows);
  Deflate(state_->rows, job.compressed);
}

}  // namespace zor::host
