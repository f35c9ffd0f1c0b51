// PNG files read back with libpng, for the checks of screenshots.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/frame/frame.h"

namespace zor::testing {

// Reads a PNG into plain fields for a test to compare. ReadPng opens the file and hands
// ReadPngInto the result to fill; a libpng error goes through PngFailed, which leaves its message
// in `error`. Check `error` first: after a failure the other fields hold only what was set before
// it.
struct Png {
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  std::vector<host::Rgb8> palette;
  bool has_phys = false;
  png_uint_32 phys_x = 0, phys_y = 0;
  int phys_unit = -1;
  std::vector<uint8_t> pixels;  // the rows as stored: one byte per pixel for 8-bit indexed files
  std::string error;
};

// libpng's error handler must not return, so this jumps back to the setjmp in ReadPngInto.
inline void PngFailed(png_structp png, png_const_charp message) {
  static_cast<Png*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// Plain data only in this frame, for the longjmp.
inline void ReadPngInto(std::FILE* file, Png* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, out, PngFailed, nullptr);
  png_infop info = png_create_info_struct(png);
  // Nonzero only after PngFailed's jump; png and info were set before setjmp, so both can still be
  // freed here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = static_cast<int>(png_get_image_width(png, info));
  out->height = static_cast<int>(png_get_image_height(png, info));
  out->bit_depth = png_get_bit_depth(png, info);
  out->colour_type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) {
    for (int i = 0; i < count; ++i)
      out->palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  out->has_phys = png_get_pHYs(png, info, &out->phys_x, &out->phys_y, &out->phys_unit);
  // No transformation is asked for, so rows stay packed: 5 pixels of 4 bits take 3 bytes.
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  out->pixels.resize(row_bytes * static_cast<std::size_t>(out->height));
  for (int y = 0; y < out->height; ++y) png_read_row(png, out->pixels.data() + y * row_bytes, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

inline Png ReadPng(const std::string& path) {
  Png png;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    png.error = "cannot open " + path;
    return png;
  }
  // Comes back after a libpng error too, so the file is closed either way.
  ReadPngInto(file, &png);
  std::fclose(file);
  return png;
}

}  // namespace zor::testing
