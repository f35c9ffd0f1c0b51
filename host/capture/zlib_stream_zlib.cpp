// The zlib streams through zlib itself, and the PNG rows' deflater.
#include <zlib.h>

#include <vector>

#include "host/capture/encoder_pool.h"
#include "host/capture/png_rows.h"
#include "host/capture/zlib_stream.h"

namespace zor::host {

uint32_t Crc32(const uint8_t* bytes, std::size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
}

bool Inflate(const uint8_t* in, std::size_t in_size, uint8_t* out, std::size_t out_size) {
  uLongf size = static_cast<uLongf>(out_size);
  return uncompress(out, &size, in, static_cast<uLong>(in_size)) == Z_OK && size == out_size;
}

// The fastest level, matching runs only (Z_RLE): on the fire's filtered
// rows, measured over 300 steps, 9.5 % smaller than level 1's default
// strategy and 3 % smaller than level 6's, and the fastest of them.
constexpr int kDeflateLevel = 1;

struct PngDeflater::State {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> rows;
};

PngDeflater::PngDeflater() : state_(std::make_unique<State>()) {
  state_->ready = deflateInit2(&state_->stream, kDeflateLevel, Z_DEFLATED, 15, 9, Z_RLE) == Z_OK;
}

PngDeflater::~PngDeflater() {
  if (state_->ready) deflateEnd(&state_->stream);
}

void PngDeflater::Encode(EncodeJob& job) {
  job.compressed.clear();
  if (!state_->ready || deflateReset(&state_->stream) != Z_OK) return;
  std::vector<uint8_t>& rows = state_->rows;
  FilterRows(job.pixels.data(), job.width, job.height, job.bytes_per_pixel, rows);
  z_stream& z = state_->stream;
  job.compressed.resize(deflateBound(&z, static_cast<uLong>(rows.size())));
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = job.compressed.data();
  z.avail_out = static_cast<uInt>(job.compressed.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    job.compressed.clear();
    return;
  }
  job.compressed.resize(job.compressed.size() - z.avail_out);
}

}  // namespace zor::host
