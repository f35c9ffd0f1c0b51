// Decodes an animated PNG into whole composed frames, as a viewer shows
// them: libpng reads the file as a still picture (its chunks, checksums and
// the still image, which is the first frame or stands apart), and the
// animation's chunks are read here and inflated with zlib, since libpng does
// not animate. Indexed or red-green-blue, 8 bits a sample.
#pragma once

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zor::testing {

struct ApngFrame {
  int width = 0, height = 0;  // the canvas
  // The canvas after this frame: colour indices, or for a red-green-blue
  // file (`rgb`) 3 bytes a pixel.
  std::vector<uint8_t> pixels;
  bool rgb = false;
  int left = 0, top = 0, rect_width = 0, rect_height = 0;
  int delay_num = 0, delay_den = 0;
  std::vector<std::array<uint8_t, 3>> colours;  // the file's one table, if indexed
  // The colour pixel `at` shows.
  std::array<uint8_t, 3> Shown(std::size_t at) const {
    if (rgb) return {pixels[3 * at], pixels[3 * at + 1], pixels[3 * at + 2]};
    return colours[pixels[at]];
  }
};

struct Apng {
  std::vector<ApngFrame> frames;
  uint32_t declared_frames = 0, plays = 0;
  // The picture libpng reads, as the frames hold theirs, and whether it is
  // the animation's first frame (an fcTL before the IDAT).
  std::vector<uint8_t> still;
  bool still_in_animation = false;
  bool rgb = false;
  std::vector<std::array<uint8_t, 3>> colours;  // the table, if indexed
  // The colour the still's pixel `at` shows.
  std::array<uint8_t, 3> StillShown(std::size_t at) const {
    if (rgb) return {still[3 * at], still[3 * at + 1], still[3 * at + 2]};
    return colours[still[at]];
  }
};

// Big-endian: 00 00 01 2C gives 300. The casts come before the shifts so that a high top byte does
// not shift into an int's sign bit.
inline uint32_t ApngU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The still picture by libpng: 8-bit indices or red, green, blue, row after row.
inline bool ReadPngStill(const std::string& path, int* width, int* height, std::vector<uint8_t>* pixels,
                         std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    *error = "libpng refused the file";
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  *width = static_cast<int>(png_get_image_width(png, info));
  *height = static_cast<int>(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  const bool known =
      (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_RGB) && png_get_bit_depth(png, info) == 8;
  const std::size_t stride = static_cast<std::size_t>(*width) * (type == PNG_COLOR_TYPE_RGB ? 3 : 1);
  pixels->assign(stride * static_cast<std::size_t>(*height), 0);
  std::vector<png_bytep> rows(static_cast<std::size_t>(*height));
  for (int y = 0; y < *height; ++y)
    rows[static_cast<std::size_t>(y)] = &(*pixels)[static_cast<std::size_t>(y) * stride];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!known) *error = "not an 8-bit indexed or red-green-blue PNG";
  return known;
}

// Inflates a frame's data and undoes its filters (any of the five).
inline bool InflateRows(const std::vector<uint8_t>& data, int width, int height, int bpp,
                        std::vector<uint8_t>* out) {
  width *= bpp;  // in bytes from here on
  const std::size_t stride = static_cast<std::size_t>(width) + 1;
  std::vector<uint8_t> raw(stride * static_cast<std::size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
      size != raw.size())
    return false;
  out->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &raw[static_cast<std::size_t>(y) * stride];
    uint8_t* to = &(*out)[static_cast<std::size_t>(y * width)];
    const uint8_t* up = y > 0 ? to - width : nullptr;
    for (int x = 0; x < width; ++x) {
      const int a = x >= bpp ? to[x - bpp] : 0, b = up ? up[x] : 0, c = (up && x >= bpp) ? up[x - bpp] : 0;
      int v = row[1 + x];
      switch (row[0]) {
        case 0:
          break;
        case 1:
          v += a;
          break;
        case 2:
          v += b;
          break;
        case 3:
          v += (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          return false;
      }
      to[x] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

// Reads the file, handing each composed frame to `each` in turn (so that a
// long recording need not be held whole); the result has no frames then.
template <typename Each>
Apng ForEachApngFrame(const std::string& path, std::string* error, Each&& each) {
  Apng result;
  std::size_t count = 0;
  std::vector<uint8_t> first;
  int still_width = 0, still_height = 0;
  if (!ReadPngStill(path, &still_width, &still_height, &result.still, error)) return result;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int width = 0, height = 0, bpp = 1;
  std::vector<std::array<uint8_t, 3>> colours;
  std::vector<uint8_t> canvas;
  ApngFrame pending;
  std::vector<uint8_t> data;
  bool has_pending = false;
  uint32_t next_sequence = 0;
  auto finish = [&]() -> bool {
    if (!has_pending) return true;
    has_pending = false;
    std::vector<uint8_t> rect;
    if (!InflateRows(data, pending.rect_width, pending.rect_height, bpp, &rect)) {
      *error = "frame " + std::to_string(count) + " does not inflate";
      return false;
    }
    const auto row_bytes = static_cast<std::size_t>(pending.rect_width * bpp);
    for (int y = 0; y < pending.rect_height; ++y)
      std::memcpy(&canvas[static_cast<std::size_t>(((pending.top + y) * width + pending.left) * bpp)],
                  &rect[static_cast<std::size_t>(y) * row_bytes], row_bytes);
    pending.width = width;
    pending.height = height;
    pending.rgb = bpp == 3;
    pending.pixels = canvas;
    pending.colours = colours;
    if (count++ == 0) first = pending.pixels;
    each(static_cast<const ApngFrame&>(pending));
    data.clear();
    return true;
  };
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = ApngU32(&bytes[at]);
    const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const uint8_t* body = &bytes[at + 8];
    if (at + 12 + length > bytes.size()) {
      *error = "a chunk runs past the end";
      return result;
    }
    if (type == "IHDR") {
      width = static_cast<int>(ApngU32(body));
      height = static_cast<int>(ApngU32(body + 4));
      bpp = body[9] == 2 ? 3 : 1;
      canvas.assign(static_cast<std::size_t>(width * height * bpp), 0);
    } else if (type == "PLTE") {
      for (uint32_t i = 0; i + 2 < length; i += 3) colours.push_back({body[i], body[i + 1], body[i + 2]});
    } else if (type == "acTL") {
      result.declared_frames = ApngU32(body);
      result.plays = ApngU32(body + 4);
    } else if (type == "fcTL") {
      if (!finish()) return result;
      if (ApngU32(body) != next_sequence++) {
        *error = "fcTL out of sequence";
        return result;
      }
      pending = {};
      pending.rect_width = static_cast<int>(ApngU32(body + 4));
      pending.rect_height = static_cast<int>(ApngU32(body + 8));
      pending.left = static_cast<int>(ApngU32(body + 12));
      pending.top = static_cast<int>(ApngU32(body + 16));
      pending.delay_num = body[20] << 8 | body[21];
      pending.delay_den = body[22] << 8 | body[23];
      if (body[24] != 0 || body[25] != 0 || pending.left + pending.rect_width > width ||
          pending.top + pending.rect_height > height) {
        *error = "a frame this reader does not take (dispose, blend or place)";
        return result;
      }
      has_pending = true;
    } else if (type == "IDAT" && has_pending) {
      data.insert(data.end(), body, body + length);
      result.still_in_animation = true;
    } else if (type == "fdAT") {
      if (ApngU32(body) != next_sequence++) {
        *error = "fdAT out of sequence";
        return result;
      }
      data.insert(data.end(), body + 4, body + length);
    } else if (type == "IEND") {
      if (!finish()) return result;
    }
    at += 12 + length;
  }
  result.rgb = bpp == 3;
  result.colours = colours;
  if (result.still_in_animation && first != result.still) *error = "libpng reads another first frame";
  return result;
}

inline Apng ReadApng(const std::string& path, std::string* error) {
  std::vector<ApngFrame> frames;
  Apng result = ForEachApngFrame(path, error, [&](const ApngFrame& f) { frames.push_back(f); });
  result.frames = std::move(frames);
  return result;
}

}  // namespace zor::testing
