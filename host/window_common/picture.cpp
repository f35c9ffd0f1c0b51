/*
 * Turns a frame's palette indices into 32-bit pixels and enlarges them to the window, redoing just
 * the rows that changed. PictureBuilder colours the rows, lays the cursor or readable ink over
 * them and flags what it wrote. SharpScaler takes such flags, or compares with its own copy of the
 * frame, filters changed rows across, then mixes pairs of filtered rows downwards. Both keep state
 * between calls and leave unchanged rows untouched, so a caller's output buffer must still hold
 * the picture last drawn there. The other functions place and size the picture and compare or
 * gather changes.
 */
#include "host/window_common/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zor::host {
namespace {

// Below this difference in brightness (0..255) text is hard to read.
constexpr int kReadableContrast = 96;
// Frame pixels per mode 13h pixel, each way.
constexpr int kZoom = Frame::kWidth / platform::kGraphicsWidth;

// The top byte is 255 because the row mixers treat it as a fourth channel and agree with Mix only
// when both pixels are opaque.
constexpr uint32_t Xrgb(Rgb8 c) { return 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b; }
// The weights add up to 1000, which keeps the result in 0..255. Pure red gives 299 * 255 / 1000 =
// 76.
constexpr int Brightness(Rgb8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

}  // namespace

// Integer scaling needs room for one whole step both ways; a smaller output gets the 4:3 fit
// instead of an empty picture. When the space left over is odd, the extra pixel falls to the right
// or the bottom.
PictureRect PlacePicture(int output_width, int output_height, Scaling scaling) {
  const int steps = std::min(output_width / kStepWidth, output_height / kStepHeight);
  int width, height;
  if (scaling == Scaling::kInteger && steps >= 1) {
    width = steps * kStepWidth;
    height = steps * kStepHeight;
  } else {
    const FourToThreeSize fit = FitFourToThree(output_width, output_height);
    width = static_cast<int>(fit.width);
    height = static_cast<int>(fit.height);
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

// The whole-number part of the enlargement, rounded down, so that blending is left to the edges
// between frame pixels. It stays at 1 for a picture smaller than the frame, since Taps divides by
// it.
void SharpPrescale(int picture_width, int picture_height, int* across, int* down) {
  *across = std::max(1, picture_width / Frame::kWidth);
  *down = std::max(1, picture_height / Frame::kHeight);
}

// For 4 frame pixels, prescale 2 and 10 output pixels, the enlarged row has 8. Output pixel 1
// falls at 1.5 * 0.8 - 0.5 = 0.7, between two copies of frame pixel 0, and stays pure. Pixel 2
// falls at 1.5, between enlarged pixels 1 and 2, and mixes frame pixels 0 and 1 with weight 128.
std::vector<SharpScaler::Tap> SharpScaler::Taps(int frame_size, int prescale, int picture_size) {
  // Output pixel i's middle falls at `at` in the enlarged frame, whose
  // pixel p comes from frame pixel p / prescale.
  const int enlarged = frame_size * prescale;
  std::vector<Tap> taps(static_cast<std::size_t>(picture_size));
  for (int i = 0; i < picture_size; ++i) {
    // The clamp keeps the outermost output pixels inside the frame: without it the first could
    // fall at a negative place and the last beyond the final pixel.
    const double at = std::clamp((i + 0.5) * enlarged / picture_size - 0.5, 0.0, enlarged - 1.0);
    const int p = static_cast<int>(at);
    const int q = std::min(p + 1, enlarged - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    tap.before = p / prescale;
    tap.after = q / prescale;
    // Rounding can give a full 256 as well as 0, so a weight does not fit in a byte. Equal
    // neighbours get 0, which lets the drawing copy instead of mix.
    tap.weight = tap.before == tap.after ? 0 : static_cast<uint32_t>(std::lround((at - p) * 256));
  }
  return taps;
}

// The old filtered rows have the wrong width after this, so all_new_ makes the next draw ignore
// the change flags it is given. A negative size counts as 0, for which the drawing calls return at
// once.
void SharpScaler::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  int across = 1, down = 1;
  SharpPrescale(width_, height_, &across, &down);
  columns_ = Taps(Frame::kWidth, across, width_);
  rows_ = Taps(Frame::kHeight, down, height_);
  column_before_.resize(columns_.size());
  column_after_.resize(columns_.size());
  column_shares_.resize(columns_.size() * 4);
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    column_before_[x] = static_cast<uint32_t>(columns_[x].before);
    column_after_[x] = static_cast<uint32_t>(columns_[x].after);
    // Four copies, one for each byte of a pixel, let MixRowEach walk shares and colour bytes with
    // the same index.
    std::fill_n(column_shares_.begin() + static_cast<std::ptrdiff_t>(x * 4), 4,
                static_cast<uint16_t>(columns_[x].weight));
  }
  befores_.assign(columns_.size(), 0);
  afters_.assign(columns_.size(), 0);
  row_new_.assign(Frame::kHeight, 1);
  same_as_above_.assign(Frame::kHeight, 0);
  source_.assign(Frame::kHeight, 0);
  filtered_own_.assign(Frame::kHeight, 0);
  // One filtered row for each frame row is kept between calls, so that an output row can mix a
  // changed row with an unchanged neighbour without filtering the neighbour again.
  across_.assign(static_cast<std::size_t>(width_) * Frame::kHeight, 0);
  // Scale's own picture is made at its first call: a scaler that draws
  // into the window's pixels never holds one.
  picture_.clear();
  picture_.shrink_to_fit();
  all_new_ = true;
}

namespace {

// `a` and `b` mixed, `weight` 256ths of `b`; opaque. A colour mixed with
// itself is that colour, whatever the weight.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  // Red and blue share one multiplication: blue's sum is at most 255 * 256, which ends below bit
  // 16 where red begins. Each channel is rounded down: 200 and 100 with weight 64 give (200 * 192
  // + 100 * 64) >> 8 = 175.
  const uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const uint32_t green = (((a & 0xFF00u) * keep + (b & 0xFF00u) * weight) >> 8) & 0xFF00u;
  return 0xFF000000u | red_blue | green;
}

// `count` pixels of `a` and `b` mixed into `out`, `weight` 256ths of `b`,
// as Mix does for opaque pixels: channel by channel in 16 bits, so that the
// compiler can take many channels at a time. The chunks go through arrays
// of their own, which alias nothing.
void MixRow(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, std::size_t count) {
  constexpr std::size_t kChunk = 16;  // pixels
  const auto share = static_cast<uint16_t>(weight), keep = static_cast<uint16_t>(256 - weight);
  const auto mix = [&](const uint8_t* x, const uint8_t* y, uint8_t* to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // At most 255 x 256 in all: 16 bits hold it.
      to[i] = static_cast<uint8_t>(static_cast<uint16_t>(x[i] * keep + y[i] * share) >> 8);
    }
  };
  std::size_t at = 0;
  for (; at + kChunk <= count; at += kChunk) {
    uint8_t x[kChunk * 4], y[kChunk * 4], to[kChunk * 4];
    std::memcpy(x, a + at, sizeof x);
    std::memcpy(y, b + at, sizeof y);
    mix(x, y, to, sizeof to);
    std::memcpy(out + at, to, sizeof to);
  }
  // The last pixels, fewer than a chunk, go one by one; the chunk loop would read and write past
  // the row's end.
  for (; at < count; ++at) out[at] = Mix(a[at], b[at], weight);
}

// As MixRow, each pixel with its own weight: `shares` holds it four times
// over, once for each of the pixel's bytes. Exact as Mix for opaque pixels.
void MixRowEach(const uint32_t* a, const uint32_t* b, const uint16_t* shares, uint32_t* out,
                std::size_t count) {
  constexpr std::size_t kChunk = 16;  // pixels
  std::size_t at = 0;
  for (; at + kChunk <= count; at += kChunk) {
    uint8_t x[kChunk * 4], y[kChunk * 4], to[kChunk * 4];
    std::memcpy(x, a + at, sizeof x);
    std::memcpy(y, b + at, sizeof y);
    const uint16_t* share = shares + at * 4;
    for (std::size_t i = 0; i < sizeof to; ++i) {
      to[i] = static_cast<uint8_t>(
          static_cast<uint16_t>(x[i] * static_cast<uint16_t>(256 - share[i]) + y[i] * share[i]) >> 8);
    }
    std::memcpy(out + at, to, sizeof to);
  }
  for (; at < count; ++at) out[at] = shares[at * 4] == 0 ? a[at] : Mix(a[at], b[at], shares[at * 4]);
}

}  // namespace

// Finds the changed rows by comparing with frame_, the copy kept from this overload's last call.
// The other overload does not update that copy, so a scaler that switches between the two could
// miss a change here.
void SharpScaler::Scale(const uint32_t* xrgb, int* first, int* last) {
  *first = *last = 0;
  if (width_ == 0 || height_ == 0) return;
  constexpr std::size_t kFrameSize = static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight;
  if (frame_.size() != kFrameSize) {
    frame_.assign(kFrameSize, 0);
    all_new_ = true;
  }
  const std::size_t picture_size = static_cast<std::size_t>(width_) * height_;
  if (picture_.size() != picture_size) {
    picture_.assign(picture_size, 0);
    all_new_ = true;
  }
  changed_.resize(Frame::kHeight);
  for (int y = 0; y < Frame::kHeight; ++y) {
    const uint32_t* in = xrgb + static_cast<std::size_t>(y) * Frame::kWidth;
    uint32_t* kept = frame_.data() + static_cast<std::size_t>(y) * Frame::kWidth;
    // While all_new_ is set every row is copied without comparing, so frame_ is complete before
    // later calls rely on it.
    const bool changed = all_new_ || std::memcmp(in, kept, Frame::kWidth * sizeof *in) != 0;
    changed_[static_cast<std::size_t>(y)] = changed;
    if (changed) std::memcpy(kept, in, Frame::kWidth * sizeof *in);
  }
  DrawInto(xrgb, changed_.data(), picture_.data(), static_cast<std::size_t>(width_), first, last);
}

// Trusts the caller's flags, one for each frame row: a changed row left unflagged keeps its old
// pixels. No copy of the frame is made.
void SharpScaler::Scale(const uint32_t* xrgb, const uint8_t* changed, int* first, int* last) {
  *first = *last = 0;
  if (width_ == 0 || height_ == 0) return;
  const std::size_t picture_size = static_cast<std::size_t>(width_) * height_;
  if (picture_.size() != picture_size) {
    picture_.assign(picture_size, 0);
    all_new_ = true;
  }
  DrawInto(xrgb, changed, picture_.data(), static_cast<std::size_t>(width_), first, last);
}

// `stride` is counted in pixels, not bytes. `xrgb` must hold the whole frame, including unflagged
// rows, because rows are compared with the one above. The band returned runs from `*first` up to
// but not including `*last`; 0 and 0 mean that nothing was drawn.
void SharpScaler::DrawInto(const uint32_t* xrgb, const uint8_t* changed, uint32_t* out, std::size_t stride,
                           int* first, int* last) {
  *first = *last = 0;
  if (width_ == 0 || height_ == 0) return;
  const auto width = static_cast<std::size_t>(width_);
  const bool all = all_new_;
  all_new_ = false;
  // Each changed frame row filtered across, or, when it equals the row
  // above (mode 13h doubles every row), drawn from that row's pixels.
  for (int y = 0; y < Frame::kHeight; ++y) {
    const auto row = static_cast<std::size_t>(y);
    const uint32_t* in = xrgb + row * Frame::kWidth;
    const bool is_new = all || changed[row] != 0;
    const bool above_new = y > 0 && row_new_[row - 1] != 0;
    row_new_[row] = is_new;
    // Equality with the row above can change only when one of the two rows does; otherwise the
    // earlier answer stands and the comparison is saved.
    if (is_new || above_new) {
      same_as_above_[row] = y > 0 && std::memcmp(in, in - Frame::kWidth, Frame::kWidth * sizeof *in) == 0;
    }
    if (same_as_above_[row]) {
      // Rows are taken from the top down, so the source above is already settled and a run of
      // equal rows leads back to its first one.
      source_[row] = source_[row - 1];
      // The row's own filtered pixels, if it had any, are now out of date. Clearing the mark has
      // it filtered later, should the row above change and this one not. An unchanged row keeps
      // its mark, since its pixels still hold.
      if (is_new) filtered_own_[row] = 0;
      continue;
    }
    source_[row] = static_cast<uint16_t>(row);
    // A row that stops being equal to the row above is filtered on its own.
    if (!is_new && filtered_own_[row]) continue;
    filtered_own_[row] = 1;
    uint32_t* filtered = across_.data() + row * width;
    // Each column's two frame pixels side by side, then all of them mixed
    // at once (a column without a weight keeps its first).
    for (std::size_t x = 0; x < width; ++x) {
      befores_[x] = in[column_before_[x]];
      afters_[x] = in[column_after_[x]];
    }
    MixRowEach(befores_.data(), afters_.data(), column_shares_.data(), filtered, width);
  }
  int new_first = height_, new_last = 0;
  for (int y = 0; y < height_; ++y) {
    const Tap& tap = rows_[static_cast<std::size_t>(y)];
    const auto before = static_cast<std::size_t>(tap.before), after = static_cast<std::size_t>(tap.after);
    // Tested on the rows' own flags, not on their sources: an unchanged row may switch source, but
    // its colours are the same and the output already shows them.
    if (!row_new_[before] && !row_new_[after]) continue;
    const std::size_t from = source_[before], to_mix = source_[after];
    const uint32_t* a = across_.data() + from * width;
    const uint32_t* b = across_.data() + to_mix * width;
    uint32_t* to = out + static_cast<std::size_t>(y) * stride;
    // Two frame rows with one source are equal, so a copy gives what mixing would.
    if (tap.weight == 0 || to_mix == from) {
      std::memcpy(to, a, width * sizeof *to);
    } else {
      MixRow(a, b, tap.weight, to, width);
    }
    new_first = std::min(new_first, y);
    new_last = y + 1;
  }
  if (new_last > 0) {
    *first = new_first;
    *last = new_last;
  }
}

// At least one step is returned, even when the allowances exceed the usable size and the
// difference is negative.
int OpeningSteps(int usable_width, int usable_height) {
  // Room for the borders and title bar the desktop adds around the window.
  constexpr int kBorderAllowance = 32, kTitleAllowance = 64;
  return std::max(1, std::min((usable_width - kBorderAllowance) / kStepWidth,
                              (usable_height - kTitleAllowance) / kStepHeight));
}

// A union, so that changes from several updates can be gathered before one draw.
void ChangedRows::Add(const ChangedRows& other) {
  for (std::size_t y = 0; y < rows_.size(); ++y) rows_[y] |= other.rows_[y];
}

void ChangedRows::Band(int* first, int* last) const {
  *first = *last = 0;
  for (int y = 0; y < Frame::kHeight; ++y) {
    if (rows_[static_cast<std::size_t>(y)] == 0) continue;
    // `*last` is at least 1 once a row is found, so 0 means none yet. Rows 3 and 7 give the band 3
    // to 8, with the unchanged rows between them included.
    if (*last == 0) *first = y;
    *last = y + 1;
  }
}

// The cursor is not compared. The mode and shape tests come before the cells, so both frames have
// the same number of them to compare.
bool SamePicture(const Frame& a, const Frame& b) {
  if (a.IsGraphics() != b.IsGraphics() || a.Colours() != b.Colours()) return false;
  if (a.IsGraphics()) return a.Pixels() == b.Pixels();
  if (a.Mode() != b.Mode() || a.Columns() != b.Columns() || a.Rows() != b.Rows()) return false;
  for (int colour = 0; colour < 16; ++colour) {
    if (a.AttributeColourIndex(colour) != b.AttributeColourIndex(colour)) return false;
  }
  const auto cells = static_cast<std::ptrdiff_t>(a.Columns()) * a.Rows();
  return std::equal(a.TextMemory().begin(), a.TextMemory().begin() + cells, b.TextMemory().begin());
}

void PictureBuilder::TakePalette(const Frame& frame) {
  std::array<Rgb8, 256> palette;
  const platform::ColourTable& colours = frame.Colours();
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {WidenDac(colours[i].r), WidenDac(colours[i].g), WidenDac(colours[i].b)};
  // colours_known_ covers the first call, when a palette equal to palette_'s initial contents
  // would otherwise leave colours_ unfilled.
  if (colours_known_ && palette == palette_) return;
  palette_ = palette;
  for (int i = 0; i < 256; ++i)
    colours_[static_cast<std::size_t>(i)] = Xrgb(palette_[static_cast<std::size_t>(i)]);
  colours_known_ = true;
  // Indices stay equal when just the palette changes, so comparing pixels would miss it; Update
  // takes these marks as rows to redraw.
  drawn_over_.fill(1);  // every row in its new colours
}

void PictureBuilder::Build(const Frame& frame, bool cursor_on, uint32_t* xrgb) {
  std::array<uint8_t, Frame::kHeight> changed{};
  Update(frame, nullptr, cursor_on, xrgb, changed.data());
}

// `changed` is only ever set, never cleared, so the caller zeroes it or lets flags gather. Where
// `shown` is given, `xrgb` must still hold that frame's picture; null redraws every row.
void PictureBuilder::Update(const Frame& frame, const Frame* shown, bool cursor_on, uint32_t* xrgb,
                            uint8_t* changed) {
  // Must come before drawn_over_ is copied below, or a new palette's marks would be lost for this
  // update.
  TakePalette(frame);
  // The rows drawn over last time or this time are drawn again whole, as
  // are the rows whose pixels changed. A frame of another mode or shape
  // than the one shown changes every row.
  std::array<uint8_t, Frame::kHeight> redraw = drawn_over_;
  drawn_over_.fill(0);
  MarkDrawnOver(frame, cursor_on, drawn_over_.data());
  // Last time's rows are included to wipe an old cursor or recoloured ink, this time's so that the
  // overlay goes onto fresh pixels and its rows are flagged.
  for (std::size_t y = 0; y < redraw.size(); ++y) redraw[y] |= drawn_over_[y];
  if (shown != nullptr && (shown->IsGraphics() != frame.IsGraphics() || shown->Mode() != frame.Mode() ||
                           shown->Rows() != frame.Rows() || shown->Columns() != frame.Columns()))
    shown = nullptr;
  if (frame.IsGraphics()) {
    UpdateGraphics(frame, shown, redraw.data(), xrgb, changed);
    MakeConsoleReadable(frame, xrgb);
  } else {
    UpdateText(frame, shown, redraw.data(), xrgb, changed);
    if (cursor_on) DrawCursor(frame, xrgb);
  }
}

void PictureBuilder::UpdateGraphics(const Frame& frame, const Frame* shown, const uint8_t* redraw,
                                    uint32_t* xrgb, uint8_t* changed) {
  const uint8_t* pixels = frame.Pixels().data();
  const uint8_t* before = shown != nullptr ? shown->Pixels().data() : nullptr;
  constexpr int kLine = platform::kGraphicsWidth;
  for (int line = 0; line < platform::kGraphicsHeight; ++line) {
    // Each of mode 13h's rows is kZoom rows of the picture.
    const auto top = static_cast<std::size_t>(line * kZoom);
    const uint8_t* in = pixels + line * kLine;
    bool again = before == nullptr || std::memcmp(in, before + line * kLine, kLine) != 0;
    // Overlay marks are kept per picture row, so one marked row is enough to redraw the whole
    // line.
    for (std::size_t y = top; y < top + kZoom; ++y) again = again || redraw[y] != 0;
    if (!again) continue;
    uint32_t* out = xrgb + top * Frame::kWidth;
    for (int x = 0; x < kLine; ++x) {
      const uint32_t colour = colours_[in[x]];
      for (int k = 0; k < kZoom; ++k) out[x * kZoom + k] = colour;
    }
    for (std::size_t y = top; y < top + kZoom; ++y) {
      if (y > top) std::memcpy(xrgb + y * Frame::kWidth, out, Frame::kWidth * sizeof *out);
      changed[y] = 1;
    }
  }
}

void PictureBuilder::UpdateText(const Frame& frame, const Frame* shown, const uint8_t* redraw, uint32_t* xrgb,
                                uint8_t* changed) {
  const uint8_t* pixels = frame.Rendered().pixels.data();
  const uint8_t* before = shown != nullptr ? shown->Rendered().pixels.data() : nullptr;
  for (int y = 0; y < Frame::kHeight; ++y) {
    const auto row = static_cast<std::size_t>(y);
    const std::size_t at = row * Frame::kWidth;
    // The rendered pixels are one-byte palette indices, so kWidth is also the number of bytes to
    // compare.
    if (before != nullptr && !redraw[row] && std::memcmp(pixels + at, before + at, Frame::kWidth) == 0)
      continue;
    for (std::size_t x = 0; x < Frame::kWidth; ++x) xrgb[at + x] = colours_[pixels[at + x]];
    changed[row] = 1;
  }
}

// Colour 0 is taken as the background. On black, an ink of (0, 0, 170) has brightness 19 and is
// hard to read, while (170, 170, 170) differs by 170 and is not.
bool PictureBuilder::HardToRead(uint8_t ink) const {
  return std::abs(Brightness(palette_[ink]) - Brightness(palette_[0])) < kReadableContrast;
}

// Has to apply the same tests as MakeConsoleReadable and DrawCursor: a row they draw on but which
// is not marked here would keep the overlay after it should be gone.
void PictureBuilder::MarkDrawnOver(const Frame& frame, bool cursor_on, uint8_t* rows) const {
  if (frame.IsGraphics()) {
    for (int row = 0; row < platform::kGlyphRows; ++row) {
      bool drawn = false;
      for (int column = 0; column < platform::kGlyphColumns && !drawn; ++column) {
        drawn = frame.GlyphStands(row, column) &&
                HardToRead(static_cast<uint8_t>(frame.GlyphCell(row, column) >> 8));
      }
      if (drawn) std::fill(rows + row * 8 * kZoom, rows + (row + 1) * 8 * kZoom, uint8_t{1});
    }
  } else if (cursor_on) {
    int x0, x1, y0, y1;
    uint32_t colour;
    if (CursorPlace(frame, &x0, &x1, &y0, &y1, &colour)) std::fill(rows + y0, rows + y1, uint8_t{1});
  }
}

void PictureBuilder::MakeConsoleReadable(const Frame& frame, uint32_t* xrgb) const {
  const Rgb8 background = palette_[0];
  // Split at 128, the chosen ink differs from the background by at least 127, above
  // kReadableContrast.
  const uint32_t readable = Brightness(background) < 128 ? 0xFFFFFFFFu : 0xFF000000u;
  const uint8_t* screen = frame.Pixels().data();
  for (int row = 0; row < platform::kGlyphRows; ++row) {
    for (int column = 0; column < platform::kGlyphColumns; ++column) {
      if (!frame.GlyphStands(row, column)) continue;
      const auto ink = static_cast<uint8_t>(frame.GlyphCell(row, column) >> 8);
      if (!HardToRead(ink)) continue;
      const uint8_t* cell = screen + row * 8 * platform::kGraphicsWidth + column * 8;
      for (int y = 0; y < 8 * kZoom; ++y) {
        uint32_t* out = xrgb + (row * 8 * kZoom + y) * Frame::kWidth + column * 8 * kZoom;
        const uint8_t* in = cell + (y / kZoom) * platform::kGraphicsWidth;
        for (int x = 0; x < 8 * kZoom; ++x) {
          // Compares the frame's indices, not the colours drawn, so pixels in the cell with
          // another index keep their colour.
          if (in[x / kZoom] == ink) out[x] = readable;
        }
      }
    }
  }
}

bool PictureBuilder::CursorPlace(const Frame& frame, int* x0, int* x1, int* y0, int* y1,
                                 uint32_t* colour) const {
  const uint16_t shape = frame.CursorShape();
  if (shape & 0x2000) return false;  // the BIOS's "no cursor" bit
  const int columns = frame.Columns(), rows = frame.Rows();
  const int row = frame.CursorRow(), column = frame.CursorColumn();
  const int cell_height = Frame::kHeight / rows;
  // Cursor lines are given for the 8-line cells of the colour adapter; the
  // VGA BIOS stretches them to its 16-line cells.
  const int glyph_lines = rows <= 25 ? 16 : 8;
  int first = (shape >> 8) & 0x1F, last = shape & 0x1F;
  if (glyph_lines == 16 && first < 8 && last < 8) {
    first = first == 0 ? 0 : first * 2 + 1;
    last = last * 2;
  }
  last = std::min(last, glyph_lines - 1);
  // A first line below the last one means no cursor, and the outputs are left unset; callers must
  // check the result before using them.
  if (first > last) return false;

  const uint8_t attribute = static_cast<uint8_t>(frame.Cell(row, column) >> 8);
  *colour = colours_[frame.AttributeColourIndex(attribute & 0x0F)];
  *x0 = column * Frame::kWidth / columns;
  *x1 = (column + 1) * Frame::kWidth / columns;
  *y0 = row * cell_height + first * cell_height / glyph_lines;
  *y1 = row * cell_height + (last + 1) * cell_height / glyph_lines;
  return true;
}

// Runs after UpdateText, which would otherwise paint over it. The box's right and bottom edges are
// exclusive, as CursorPlace gives them.
void PictureBuilder::DrawCursor(const Frame& frame, uint32_t* xrgb) const {
  int x0, x1, y0, y1;
  uint32_t colour;
  if (!CursorPlace(frame, &x0, &x1, &y0, &y1, &colour)) return;
  for (int y = y0; y < y1; ++y)
    std::fill(xrgb + y * Frame::kWidth + x0, xrgb + y * Frame::kWidth + x1, colour);
}

}  // namespace zor::host
