#include "host/terminal/graphics.h"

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

}  // namespace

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
      if (body == kKittySharedAnswer) answers->kitty_shared_memory = true;
      i = end + 2;
      continue;
    }
    if (kind == 'P') {  // a DCS, up to ESC backslash: the colour in force, "1$r0;38:2::1:2:3m"
      const std::size_t end = input.find("\x1b\\", i + 2);
      if (end == std::string::npos) break;
      const std::string_view body(input.data() + i + 2, end - i - 2);
      if (body.substr(0, 3) == "1$r" && body.substr(body.size() - 1) == "m" &&
          (body.find("38;2;1;2;3") != std::string_view::npos ||
           body.find("38:2:1:2:3") != std::string_view::npos ||
           body.find("38:2::1:2:3") != std::string_view::npos)) {
        answers->true_colour = true;
      }
      i = end + 2;
      continue;
    }
    if (kind == ']') {  // an OSC, up to BEL or ESC backslash: a palette colour, "4;1;rgb:0101/0202/0303"
      const std::size_t bel = input.find('\a', i + 2), st = input.find("\x1b\\", i + 2);
      const std::size_t end = std::min(bel, st);
      if (end == std::string::npos) break;
      const std::string_view body(input.data() + i + 2, end - i - 2);
      if (body.substr(0, 2) == "4;" && (body.find("rgb:0101/0202/0303") != std::string_view::npos ||
                                        body.find("rgb:01/02/03") != std::string_view::npos)) {
        answers->palette = true;
      }
      i = end + (end == bel ? 1 : 2);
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
    case GraphicsChoice::kKittyDirect:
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
      std::max<int64_t>(4, std::min<int64_t>(FitFourToThree(room_width, room_height).width, kMaxImageWidth)));
  place.height = std::max(3, place.width * 3 / 4);
  place.column =
      static_cast<int>(std::max<int64_t>(0, (room_width - place.width) / 2 / std::max(1, cell_width)));
  place.row =
      static_cast<int>(std::max<int64_t>(0, (room_height - place.height) / 2 / std::max(1, cell_height)));
  place.columns = std::max(1, (place.width + cell_width / 2) / std::max(1, cell_width));
  place.rows = std::max(1, (place.height + cell_height / 2) / std::max(1, cell_height));
  return place;
}

std::vector<uint8_t> ScalePixels(const Frame& vga, int width, int height) {
  std::vector<uint8_t> out;
  ScaleRows(vga, width, height, 0, height, out);
  return out;
}

void ScaleRows(const Frame& vga, int width, int height, int top, int bottom, std::vector<uint8_t>& out) {
  using platform::kGraphicsHeight;
  using platform::kGraphicsWidth;
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(0, bottom - top)));
  std::vector<int> source_x(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    source_x[x] = static_cast<int>((2 * int64_t{x} + 1) * kGraphicsWidth / (2 * width));
  const uint8_t* pixels = vga.Pixels().data();
  const auto source_y = [height](int y) {
    return static_cast<int>((2 * int64_t{y} + 1) * kGraphicsHeight / (2 * height));
  };
  for (int y = top; y < bottom; ++y) {
    const int sy = source_y(y);
    const uint8_t* line = pixels + sy * kGraphicsWidth;
    uint8_t* to = out.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(width);
    if (y > top && sy == source_y(y - 1)) {
      std::copy_n(to - width, width, to);  // the same screen row as the line before
      continue;
    }
    for (int x = 0; x < width; ++x) to[x] = line[source_x[x]];
  }
}

void ImageBudget::Earn(const Frame& vga) {
  cells_.ComposeGraphics(vga);
  scratch_.clear();
  cells_.EmitChanges(scratch_);
  credit_ += 2.0 * static_cast<double>(scratch_.size());
}

void ImagePainter::Resize(int columns, int rows, int cell_width, int cell_height) {
  place_ = PlaceImage(columns, rows, cell_width, cell_height);
  cell_height_ = std::max(1, cell_height);
  shown_valid_ = false;
  // How many of the picture's columns each screen column fills, as
  // ScaleRows picks them.
  column_widths_.assign(platform::kGraphicsWidth, 0);
  for (int x = 0; x < place_.width; ++x)
    ++column_widths_[static_cast<std::size_t>((2 * int64_t{x} + 1) * platform::kGraphicsWidth /
                                              (2 * place_.width))];
}

void ImagePainter::Forget() {
  shown_valid_ = false;
  // Named in bytes that may never reach the terminal.
  if (memory_) memory_->Drop();
  unread_ = 0;
}

void ImagePainter::UseSharedMemory() {
  if (protocol_ == Graphics::kKitty && SharedMemory::Supported()) memory_ = std::make_unique<SharedMemory>();
}

bool ImagePainter::Waiting(double now_s) {
  if (!memory_) return false;
  const int unread = memory_->Unread();
  // The terminal took one since the last look, or has them all.
  if (unread < unread_ || unread == 0 || progress_s_ < 0) progress_s_ = now_s;
  unread_ = unread;
  if (unread > 0 && now_s - progress_s_ >= kSharedGiveUpSeconds) {
    // The terminal does not read them after all: through its input from
    // now on, the next picture whole.
    memory_.reset();
    shown_valid_ = false;
    return false;
  }
  return unread >= kSharedInFlight;
}

void ImagePainter::Emit(const Frame& vga, std::string& out) {
  using platform::kGraphicsHeight;
  using platform::kGraphicsWidth;
  // The screen rows to send: all of them, or those that changed.
  int first = 0, last = kGraphicsHeight - 1;
  bool whole = !shown_valid_ || vga.Colours() != shown_colours_;
  if (!whole && !ChangedRows(vga.Pixels().data(), shown_pixels_.data(), kGraphicsWidth, kGraphicsHeight,
                             &first, &last)) {
    return;
  }
  shown_pixels_ = vga.Pixels();
  shown_colours_ = vga.Colours();
  shown_valid_ = true;
  const auto move_to = [&out](int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  if (protocol_ == Graphics::kKitty) {
    // The screen's pixels enlarged by whole numbers as far as the place
    // allows; the terminal, which filters, scales the rest to the cells, so
    // only the blocks' edges blend.
    const int scale_x = std::max(1, place_.width / kGraphicsWidth);
    const int scale_y = std::max(1, place_.height / kGraphicsHeight);
    const int width = scale_x * kGraphicsWidth, height = scale_y * kGraphicsHeight;
    int top = first * scale_y, bottom = (last + 1) * scale_y;
    if (memory_) {
      const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(bottom - top) * 3;
      if (uint8_t* rgb = memory_->Begin(size)) {
        WriteScaledRgb(vga.Pixels().data() + first * kGraphicsWidth, kGraphicsWidth, last + 1 - first,
                       scale_x, scale_y, shown_colours_, rgb);
        const std::string name = memory_->Finish();
        ++unread_;
        if (whole) {
          move_to(place_.row, place_.column);
          AppendKittySharedImage(name, width, height, place_.columns, place_.rows, out);
        } else {
          AppendKittySharedRows(name, width, top, bottom - top, out);
        }
        return;
      }
      // None can be made: through the terminal's input from now on. The
      // pictures still on their way go with their names, so this one goes
      // whole, not as the rows that changed since them.
      memory_.reset();
      whole = true;
      top = 0;
      bottom = height;
    }
    ScaleRows(vga, width, height, top, bottom, scaled_);
    if (whole) {
      move_to(place_.row, place_.column);
      AppendKittyImage(scaled_.data(), width, height, shown_colours_, place_.columns, place_.rows, out);
    } else {
      AppendKittyRows(scaled_.data(), width, top, bottom - top, shown_colours_, out);
    }
    return;
  }
  // Sixel, pixel for pixel: the picture's lines that show the changed
  // screen rows, from the top of the cell the first of them is in (a
  // picture starts at the cursor's cell).
  const auto source_y = [this](int y) {
    return static_cast<int>((2 * int64_t{y} + 1) * kGraphicsHeight / (2 * place_.height));
  };
  int top = 0, bottom = place_.height;
  if (!whole) {
    while (top < place_.height && source_y(top) < first) ++top;
    top = top / cell_height_ * cell_height_;
    bottom = top;
    while (bottom < place_.height && source_y(bottom) <= last) ++bottom;
  }
  // Made from the screen's own rows, never enlarged first.
  lines_.clear();
  for (int y = top; y < bottom; ++y) lines_.push_back(vga.Pixels().data() + source_y(y) * kGraphicsWidth);
  move_to(place_.row + top / cell_height_, place_.column);
  AppendSixelScaled(lines_.data(), bottom - top, column_widths_.data(), kGraphicsWidth, shown_colours_, out);
}

}  // namespace zor::host
