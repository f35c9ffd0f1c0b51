// The PNG streams of the build without zlib (the web page's): stored
// blocks that zlib itself reads back to the filtered rows, zlib's CRC, and
// a reader that takes back what was written and refuses anything else.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/capture/encoder_pool.h"
#include "host/capture/png_rows.h"
#include "host/capture/zlib_stream.h"

namespace zor::host {
namespace {

struct Picture {
  int width, height, bytes_per_pixel;
};

// From a single row to several stored blocks (each holds at most 65535
// bytes), one of them just full: 255 rows of 256 + 1 bytes is 65535.
constexpr Picture kPictures[] = {{1, 1, 1}, {256, 255, 1}, {320, 200, 1}, {640, 400, 3}};

EncodeJob Job(const Picture& picture) {
  EncodeJob job;
  job.codec = EncodeJob::Codec::kPng;
  job.width = picture.width;
  job.height = picture.height;
  job.bytes_per_pixel = picture.bytes_per_pixel;
  std::mt19937 random(7);
  job.pixels.resize(static_cast<std::size_t>(picture.width * picture.height * picture.bytes_per_pixel));
  for (uint8_t& byte : job.pixels) byte = static_cast<uint8_t>(random() % 5);  // runs for the filters to find
  return job;
}

std::vector<uint8_t> Rows(const EncodeJob& job) {
  std::vector<uint8_t> rows;
  FilterRows(job.pixels.data(), job.width, job.height, job.bytes_per_pixel, rows);
  return rows;
}

TEST(StoredZlibStream, ZlibReadsTheRowsBackAndSoDoesItsOwnReader) {
  PngDeflater deflater;
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height << "x"
                                    << picture.bytes_per_pixel);
    EncodeJob job = Job(picture);
    deflater.Encode(job);
    const std::vector<uint8_t> rows = Rows(job);
    std::vector<uint8_t> by_zlib(rows.size());
    uLongf size = static_cast<uLongf>(by_zlib.size());
    ASSERT_EQ(
        uncompress(by_zlib.data(), &size, job.compressed.data(), static_cast<uLong>(job.compressed.size())),
        Z_OK);
    EXPECT_EQ(size, rows.size());
    EXPECT_EQ(by_zlib, rows);
    std::vector<uint8_t> by_reader(rows.size());
    ASSERT_TRUE(Inflate(job.compressed.data(), job.compressed.size(), by_reader.data(), by_reader.size()));
    EXPECT_EQ(by_reader, rows);
    EXPECT_EQ(Crc32(rows.data(), rows.size()),
              crc32(crc32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size())));
  }
}

TEST(StoredZlibStream, TheReaderRefusesAnythingButWhatWasWritten) {
  PngDeflater deflater;
  EncodeJob job = Job({320, 200, 1});
  deflater.Encode(job);
  const std::vector<uint8_t> rows = Rows(job);
  std::vector<uint8_t> compressed(compressBound(static_cast<uLong>(rows.size())));
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  ASSERT_EQ(compress2(compressed.data(), &compressed_size, rows.data(), static_cast<uLong>(rows.size()), 1),
            Z_OK);
  compressed.resize(compressed_size);
  std::vector<uint8_t> wrong_checksum = job.compressed, truncated = job.compressed,
                       wrong_length = job.compressed;
  wrong_checksum.back() ^= 1;
  truncated.pop_back();
  wrong_length[3] ^= 1;  // the first block's length, no longer its complement's

  struct Case {
    const char* name;
    const std::vector<uint8_t>& stream;
    std::size_t size;
  };
  const Case cases[] = {
      {"deflated by zlib", compressed, rows.size()},
      {"a wrong checksum", wrong_checksum, rows.size()},
      {"cut short", truncated, rows.size()},
      {"a length not its complement's", wrong_length, rows.size()},
      {"more rows than it holds", job.compressed, rows.size() + 1},
      {"fewer rows than it holds", job.compressed, rows.size() - 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.size);
    EXPECT_FALSE(Inflate(c.stream.data(), c.stream.size(), out.data(), out.size())) << c.name;
  }
}

}  // namespace
}  // namespace zor::host
