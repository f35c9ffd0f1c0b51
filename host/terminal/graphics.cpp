#include "host/terminal/graphics.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "host/frame/frame.h"

namespace zor::host {
namespace {

constexpr char kEsc = '\x1b';

// The numbers of a CSI sequence's parameters, "62;4;22" -> {62, 4, 22}.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 1 << 20);
      any = true;
    } else if (c == ';') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  numbers.push_back(any ? value : 0);
  return numbers;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const uint8_t* data, std::size_t size, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < size) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

int AppendSixel(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

bool GraphicsChoiceNamed(const char* value, GraphicsChoice* choice) {
  const std::string_view name = value ? value : "";
  if (name.empty() || name == "auto") {
    *choice = GraphicsChoice::kAuto;
  } else if (name == "blocks") {
    *choice = GraphicsChoice::kBlocks;
  } else if (name == "sixel") {
    *choice = GraphicsChoice::kSixel;
  } else if (name == "kitty") {
    *choice = GraphicsChoice::kKitty;
  } else {
    return false;
  }
  return true;
}

void TakeAnswers(std::string& input, TerminalAnswers* answers, std::string* rest) {
  std::size_t i = 0;
  while (i < input.size()) {
    if (input[i] != kEsc) {
      *rest += input[i++];
      continue;
    }
    if (i + 1 >= input.size()) break;  // an escape cut off: wait for more
    const char kind = input[i + 1];
    if (kind == '_') {  // an APC, up to ESC backslash: the kitty answer
      const std::size_t end = input.find("\x1b\\", i + 2);
      if (end == std::string::npos) break;
      const std::string_view body(input.data() + i + 2, end - i - 2);
      if (body.substr(0, 1) == "G" && body.find("i=31") != std::string_view::npos &&
          body.find(";OK") != std::string_view::npos) {
        answers->kitty = true;
      }
      i = end + 2;
      continue;
    }
    if (kind == '[') {
      std::size_t end = i + 2;
      while (end < input.size() && (input[end] < 0x40 || input[end] > 0x7E)) ++end;
      if (end >= input.size()) break;
      const std::string_view params(input.data() + i + 2, end - i - 2);
      const char final = input[end];
      if (final == 'c' && params.substr(0, 1) == "?") {
        const std::vector<int> n = Numbers(params.substr(1));
        answers->sixel = std::find(n.begin() + 1, n.end(), 4) != n.end();  // after the device class
        answers->complete = true;
        i = end + 1;
        continue;
      }
      if (final == 't') {
        const std::vector<int> n = Numbers(params);
        if (n.size() == 3 && n[0] == 6) {
          answers->cell_height = n[1];
          answers->cell_width = n[2];
          i = end + 1;
          continue;
        }
      }
      // Any other sequence is a key.
      rest->append(input, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    *rest += input[i++];
  }
  input.erase(0, i);
}

Graphics ChooseGraphics(GraphicsChoice choice, const TerminalAnswers& answers) {
  switch (choice) {
    case GraphicsChoice::kBlocks:
      return Graphics::kBlocks;
    case GraphicsChoice::kSixel:
      return Graphics::kSixel;
    case GraphicsChoice::kKitty:
      return Graphics::kKitty;
    case GraphicsChoice::kAuto:
      break;
  }
  if (answers.kitty) return Graphics::kKitty;
  if (answers.sixel) return Graphics::kSixel;
  return Graphics::kBlocks;
}

ImagePlace PlaceImage(int columns, int rows, int cell_width, int cell_height) {
  // In 64 bits: a terminal may say anything of its size.
  const int64_t room_width = int64_t{std::max(1, columns)} * std::max(1, cell_width);
  const int64_t room_height = int64_t{std::max(1, rows - 1)} * std::max(1, cell_height);
  ImagePlace place;
  place.width = static_cast<int>(
      std::max<int64_t>(4, std::min<int64_t>({room_width, room_height * 4 / 3, kMaxImageWidth})));
  place.height = std::max(3, place.width * 3 / 4);
  place.column =
      static_cast<int>(std::max<int64_t>(0, (room_width - place.width) / 2 / std::max(1, cell_width)));
  place.row =
      static_cast<int>(std::max<int64_t>(0, (room_height - place.height) / 2 / std::max(1, cell_height)));
  place.columns = std::max(1, (place.width + cell_width / 2) / std::max(1, cell_width));
  place.rows = std::max(1, (place.height + cell_height / 2) / std::max(1, cell_height));
  return place;
}

std::vector<uint8_t> ScalePixels(const platform::Vga& vga, int width, int height) {
  using platform::kGraphicsHeight;
  using platform::kGraphicsWidth;
  std::vector<uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::vector<int> source_x(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    source_x[x] = static_cast<int>((2 * int64_t{x} + 1) * kGraphicsWidth / (2 * width));
  const uint8_t* pixels = vga.Pixels().data();
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>((2 * int64_t{y} + 1) * kGraphicsHeight / (2 * height));
    const uint8_t* line = pixels + sy * kGraphicsWidth;
    uint8_t* to = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (y > 0 && sy == static_cast<int>((2 * int64_t{y} - 1) * kGraphicsHeight / (2 * height))) {
      std::copy_n(to - width, width, to);  // the same screen row as the line before
      continue;
    }
    for (int x = 0; x < width; ++x) to[x] = line[source_x[x]];
  }
  return out;
}

std::string SixelImage(const std::vector<uint8_t>& pixels, int width, int height,
                       const std::array<uint8_t, 768>& palette) {
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, AppendSixel, &out, nullptr))) return "";
  if (SIXEL_FAILED(sixel_dither_new(&dither, 256, nullptr))) {
    sixel_output_unref(output);
    return "";
  }
  // The PC's colours are the palette as they are: the pixels are its
  // indices already, nothing to quantize.
  std::array<uint8_t, 768> colours = palette;
  sixel_dither_set_palette(dither, colours.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_SIZE);
  std::vector<uint8_t> copy = pixels;  // libsixel takes its input as writable
  if (SIXEL_FAILED(sixel_encode(copy.data(), width, height, 8, dither, output))) out.clear();
  sixel_dither_unref(dither);
  sixel_output_unref(output);
  return out;
}

std::string IndexedPng(const std::vector<uint8_t>& pixels, int width, int height,
                       const std::array<uint8_t, 768>& palette) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&png](const char* type, const uint8_t* data, std::size_t size) {
    const uint32_t length = static_cast<uint32_t>(size);
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((length >> shift) & 0xFF);
    const std::size_t body = png.size();
    png.append(type, 4);
    png.append(reinterpret_cast<const char*>(data), size);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + body), static_cast<uInt>(size + 4));
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
  };
  const uint8_t header[13] = {static_cast<uint8_t>(width >> 24),
                              static_cast<uint8_t>(width >> 16),
                              static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(height >> 24),
                              static_cast<uint8_t>(height >> 16),
                              static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(height),
                              8,
                              3,
                              0,
                              0,
                              0};  // 8 bits, indexed colour, no interlace
  chunk("IHDR", header, sizeof header);
  chunk("PLTE", palette.data(), palette.size());
  // Each row after its filter byte, 0: the indices as they are.
  std::vector<uint8_t> rows(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::copy_n(pixels.data() + static_cast<std::size_t>(y) * width, width,
                rows.data() + static_cast<std::size_t>(y) * (width + 1) + 1);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
    return "";
  chunk("IDAT", packed.data(), packed_size);
  chunk("IEND", nullptr, 0);
  return png;
}

std::string KittyImage(const std::vector<uint8_t>& pixels, int width, int height,
                       const std::array<uint8_t, 768>& palette, int columns, int rows) {
  const std::string png = IndexedPng(pixels, width, height, palette);
  if (png.empty()) return "";
  std::string data;
  AppendBase64(reinterpret_cast<const uint8_t*>(png.data()), png.size(), data);
  // In chunks of at most 4096 base64 bytes; the first carries the keys: a
  // new image and its one placement over `columns` x `rows` cells,
  // replacing the last, no cursor movement, no answers (they would arrive
  // as keys).
  constexpr std::size_t kChunk = 4096;
  std::string out;
  for (std::size_t at = 0;; at += kChunk) {
    const bool more = at + kChunk < data.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,i=1,p=1,C=1,q=2,c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",";
    }
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
    if (!more) break;
  }
  return out;
}

void ImageBudget::Earn(const platform::Vga& vga) {
  cells_.ComposeGraphics(vga);
  scratch_.clear();
  cells_.EmitChanges(scratch_);
  credit_ += 2.0 * static_cast<double>(scratch_.size());
}

void ImagePainter::Resize(int columns, int rows, int cell_width, int cell_height) {
  place_ = PlaceImage(columns, rows, cell_width, cell_height);
  shown_valid_ = false;
}

void ImagePainter::Emit(const platform::Vga& vga, std::string& out) {
  if (shown_valid_ && vga.Pixels() == shown_pixels_ && vga.Colours() == shown_colours_) return;
  shown_pixels_ = vga.Pixels();
  shown_colours_ = vga.Colours();
  shown_valid_ = true;
  std::array<uint8_t, 768> palette;
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = WidenDac(shown_colours_[i].r);
    palette[i * 3 + 1] = WidenDac(shown_colours_[i].g);
    palette[i * 3 + 2] = WidenDac(shown_colours_[i].b);
  }
  out += "\x1b[" + std::to_string(place_.row + 1) + ";" + std::to_string(place_.column + 1) + "H";
  if (protocol_ == Graphics::kKitty) {
    // The screen's pixels enlarged by whole numbers as far as the place
    // allows; the terminal, which filters, scales the rest to the cells, so
    // only the blocks' edges blend.
    const int width = std::max(1, place_.width / platform::kGraphicsWidth) * platform::kGraphicsWidth;
    const int height = std::max(1, place_.height / platform::kGraphicsHeight) * platform::kGraphicsHeight;
    out += KittyImage(ScalePixels(vga, width, height), width, height, palette, place_.columns, place_.rows);
  } else {
    const std::vector<uint8_t> pixels = ScalePixels(vga, place_.width, place_.height);
    out += SixelImage(pixels, place_.width, place_.height, palette);
  }
}

}  // namespace zor::host
