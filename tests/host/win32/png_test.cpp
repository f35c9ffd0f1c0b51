// The Windows build's screenshot bytes (zlib alone) read back with libpng.
#include "host/win32/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace zor::host {
namespace {

struct Decoded {
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  bool has_phys = false;
  std::vector<Rgb8> palette;
  std::vector<uint8_t> pixels;
  std::string error;
};

// The string must outlive the reads, since only a pointer to it is kept; `at` is the offset of the
// next unread byte.
struct Reader {
  const std::string* bytes;
  std::size_t at = 0;
};

// libpng forbids an error handler to return, so this keeps the message in the Decoded passed as
// the error pointer and jumps back to the setjmp in DecodeInto.
void Failed(png_structp png, png_const_charp message) {
  static_cast<Decoded*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error ends in Failed's longjmp, so the copy below runs only when `count` bytes are left.
  if (reader->at + count > reader->bytes->size()) png_error(png, "cut short");
  std::memcpy(out, reader->bytes->data() + reader->at, count);
  reader->at += count;
}

// Plain data only in this frame, for the longjmp.
void DecodeInto(Reader* reader, Decoded* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, out, Failed, nullptr);
  png_infop info = png_create_info_struct(png);
  // Zero on the first pass. After a libpng error further down, control comes back here with 1,
  // frees libpng's structures and leaves `error` set beside the fields read so far.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_set_read_fn(png, reader, ReadBytes);
  png_read_info(png, info);
  out->width = static_cast<int>(png_get_image_width(png, info));
  out->height = static_cast<int>(png_get_image_height(png, info));
  out->bit_depth = png_get_bit_depth(png, info);
  out->colour_type = png_get_color_type(png, info);
  out->has_phys = png_get_valid(png, info, PNG_INFO_pHYs) != 0;
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) {
    for (int i = 0; i < count; ++i)
      out->palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  out->pixels.resize(row_bytes * static_cast<std::size_t>(out->height));
  for (int y = 0; y < out->height; ++y) png_read_row(png, out->pixels.data() + y * row_bytes, nullptr);
  png_read_end(png, nullptr);  // checks the rest, IEND's CRC included
  png_destroy_read_struct(&png, &info, nullptr);
}

TEST(Win32Png, IsTheFrameAt1600x1200WithItsPalette) {
  auto frame = std::make_unique<Image>();
  // Every frame pixel its own pattern value, and a palette of distinct colours.
  for (int y = 0; y < Frame::kHeight; ++y) {
    // Neighbours differ by 7 across and 13 down, modulo 256, so a picture taken from one column or
    // row off would not match.
    for (int x = 0; x < Frame::kWidth; ++x)
      frame->pixels[y * Frame::kWidth + x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  for (int i = 0; i < 256; ++i) {
    frame->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)};
  }
  const std::string bytes = IndexedPng(*frame);
  Reader reader{&bytes};
  Decoded png;
  DecodeInto(&reader, &png);
  // Stops here on a decoding error, as the fields checked below may not have been filled.
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, 1600);
  EXPECT_EQ(png.height, 1200);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_FALSE(png.has_phys);  // square pixels: 1600x1200 is 4:3 as it stands
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(png.palette[i], frame->palette[i]) << "colour " << i;
  ASSERT_EQ(png.pixels.size(), 1600u * 1200u);
  // Each frame row 3 rows tall; each pair of frame pixels (one VGA pixel) 5 wide.
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      // Of five picture columns the first three show the left frame pixel and the last two the
      // right: x = 0..4 gives x * 2 / 5 = 0, 0, 0, 1, 1. The last row, 1199, comes from frame row
      // 399.
      ASSERT_EQ(png.pixels[y * 1600 + x], frame->pixels[(y / 3) * Frame::kWidth + x * 2 / 5])
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zor::host
