#include "host/terminal/screen_writer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/font/font.h"

namespace zor::host {
namespace {

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
// The size taken for a terminal that does not tell its own.
constexpr int kAssumedColumns = 80, kAssumedRows = 24;

}  // namespace

ScreenWriter::ScreenWriter(Tty& tty, TextEncoding& text, bool escapes, ColourDepth colour_depth)
    : tty_(tty),
      text_(text),
      escapes_(escapes),
      colour_depth_(colour_depth),
      painter_(colour_depth_, &text_) {}

void ScreenWriter::Use(const Drawing& drawing) {
  colour_depth_ = drawing.colour_depth;
  painter_ = Painter(colour_depth_, &text_, drawing.palette);
  graphics_ = drawing.graphics;
  told_cell_width_ = drawing.told_cell_width;
  told_cell_height_ = drawing.told_cell_height;
  images_ = ImagePainter(graphics_);
  if (drawing.shared_memory) images_.UseSharedMemory();
}

bool ScreenWriter::Behind(double now_s) {
  return tty_.HasPendingOutput() || pictures_.Busy() || images_.Waiting(now_s);
}

void ScreenWriter::NoteBehind() { behind_until_s_ = Tty::Now() + kBehindSeconds; }

void ScreenWriter::TakePicture() {
  std::string bytes;
  std::size_t image_bytes = 0;
  if (!pictures_.Take(&bytes, &image_bytes)) return;
  budget_.Spend(image_bytes);
  // Nothing changed since the last one.
  if (image_bytes == 0 && bytes == kSyncBegin) return;
  tty_.Output() += bytes;
  tty_.Output() += kSyncEnd;
  ++pictures_shown_;
  tty_.Flush();
}

void ScreenWriter::FinishPicture() {
  pictures_.Wait();
  TakePicture();
}

void ScreenWriter::Forget() {
  // An image being made belongs to the screen the terminal no longer shows.
  pictures_.Wait();
  std::string dropped;
  std::size_t dropped_image = 0;
  pictures_.Take(&dropped, &dropped_image);
  // The terminal has its palette back: the next picture sets it again.
  painter_.ForgetPalette();
  // Text streamed at the cursor is the shell's screen as much as ours: left
  // as it stands. The picture is drawn anew.
  if (!escapes_ || screen_ == ScreenBuffer::kMain) return;
  tty_.Output() += "\x1b[0m";
  AppendBlackBackground(tty_.Output());
  tty_.Output() += "\x1b[H\x1b[2J";
  tty_.Flush();
  painter_.Forget();
  images_.Forget();
}

void ScreenWriter::Present(const Frame& vga, bool force) {
  if (force) pictures_.Wait();
  TakePicture();
  if (tty_.HasPendingOutput() || pictures_.Busy()) {
    NoteBehind();
    return;
  }
  if (!ImageDue(vga, force)) return;
  std::string& out = tty_.Output();
  if (!escapes_ || !vga.IsGraphics()) {
    // Text on the main screen, below what the shell showed.
    if (screen_ == ScreenBuffer::kAlternate) LeaveAlternateScreen(out);
    StreamText(vga, out);
    tty_.Flush();
    return;
  }
  int columns = kAssumedColumns, rows = kAssumedRows;
  tty_.Size(&columns, &rows);
  const bool resized = columns != painter_.Columns() || rows != painter_.Rows();
  out += kSyncBegin;
  const std::size_t body = out.size();
  if (!DrawGraphics(vga, force, columns, rows, resized, out)) return;
  if (out.size() == body) {
    out.clear();
    return;
  }
  out += kSyncEnd;
  ++pictures_shown_;
  tty_.Flush();
}

bool ScreenWriter::ImageDue(const Frame& vga, bool force) {
  if (graphics_ == Graphics::kBlocks || !vga.IsGraphics() || screen_ != ScreenBuffer::kAlternate) return true;
  // At most kMaxImagesPerSecond images. While the terminal takes each
  // before the next is due, every one goes; once it falls behind, no more
  // bytes than twice what cells would cost.
  const double now = Tty::Now();
  if (!force) {
    if (images_.Waiting(now)) {
      NoteBehind();
      return false;
    }
    const bool behind = now < behind_until_s_;
    if (behind) {
      budget_.Earn(vga);
    } else {
      budget_.Settle();
    }
    if (now < next_image_s_ || (behind && !budget_.Allows())) return false;
  }
  next_image_s_ = std::max(next_image_s_ + 1.0 / kMaxImagesPerSecond, now);
  return true;
}

bool ScreenWriter::DrawGraphics(const Frame& vga, bool force, int columns, int rows, bool resized,
                                std::string& out) {
  if (screen_ != ScreenBuffer::kAlternate) {
    EnterAlternateScreen(out);
    resized = true;
  } else if (resized) {
    out += "\x1b[0m";
    AppendBlackBackground(out);
    out += "\x1b[2J";
  }
  if (resized) Resize(columns, rows);
  if (graphics_ == Graphics::kBlocks) {
    painter_.ComposeGraphics(vga);
    painter_.EmitChanges(out);
    if (painter_.PaletteSet()) tty_.NotePaletteSet(true);
    return true;
  }
  if (!force) {
    // Made on the picture thread, and sent once it is (TakePicture), after
    // what was put before it here.
    std::string head = std::move(out);
    out.clear();
    pictures_.Start(images_, vga, std::move(head));
    return false;
  }
  const std::size_t before = out.size();
  images_.Emit(vga, out);
  budget_.Spend(out.size() - before);
  return true;
}

void ScreenWriter::EnterAlternateScreen(std::string& out) {
  out += "\x1b[?1049h\x1b[?25l\x1b[0m";
  AppendBlackBackground(out);
  out += "\x1b[H\x1b[2J";
  tty_.NoteEscapesUsed();
  tty_.NoteAlternateScreen(true);
  tty_.NoteCursorHidden(true);
  screen_ = ScreenBuffer::kAlternate;
  cursor_hidden_ = true;
}

void ScreenWriter::LeaveAlternateScreen(std::string& out) {
  if (graphics_ == Graphics::kKitty) out += kKittyDelete;
  out += "\x1b[0m\x1b[?1049l";
  // The shell's screen in the terminal's own colours again.
  if (painter_.PaletteSet()) {
    out += "\x1b]104\x1b\\";
    painter_.ForgetPalette();
    tty_.NotePaletteSet(false);
  }
  tty_.NoteAlternateScreen(false);
  screen_ = ScreenBuffer::kMain;
  if (cursor_hidden_) {
    out += "\x1b[?25h";
    tty_.NoteCursorHidden(false);
    cursor_hidden_ = false;
  }
  // The terminal's cursor is back where the shell's screen was left. The
  // PC's text screen begins anew (a mode set clears it): streamed from its
  // top, on a line of its own.
  if (stream_col_ > 0) out += "\r\n";
  stream_row_ = stream_col_ = 0;
}

void ScreenWriter::Resize(int columns, int rows) {
  painter_.Resize(columns, rows);
  if (graphics_ == Graphics::kBlocks) return;
  int cell_width = 8, cell_height = 16;
  CellSize(tty_, told_cell_width_, told_cell_height_, columns, rows, &cell_width, &cell_height);
  images_.Resize(columns, rows, cell_width, cell_height);
  budget_.Resize(columns, rows);
}

void ScreenWriter::AppendBlackBackground(std::string& out) const {
  // Erasing fills with the background in force: black around the picture,
  // whatever the terminal's own background. Colour 0 is black where only
  // 16 colours are, if the terminal keeps its usual colours.
  switch (colour_depth_) {
    case ColourDepth::kTrueColour:
      out += "\x1b[48;2;0;0;0m";
      break;
    case ColourDepth::k256:
      out += "\x1b[48;5;16m";
      break;
    case ColourDepth::k16:
      out += "\x1b[40m";
      break;
  }
}

void ScreenWriter::StreamText(const Frame& vga, std::string& out) {
  if (vga.IsGraphics()) return;
  int row = vga.CursorRow(), column = vga.CursorColumn();
  auto emit = [&](int r, int from, int to) {
    for (int c = from; c < to; ++c) text_.Append(platform::CellCharacter(vga.Cell(r, c)), out);
  };
  if (row < stream_row_) {  // the screen scrolled: go on from the cursor's line
    stream_row_ = row;
    stream_col_ = std::min(stream_col_, column);
  }
  while (stream_row_ < row) {
    int end = vga.Columns();
    while (end > stream_col_ && (vga.Cell(stream_row_, end - 1) & 0xFF) == ' ') --end;
    emit(stream_row_, stream_col_, end);
    out += "\r\n";
    ++stream_row_;
    stream_col_ = 0;
  }
  if (column < stream_col_) {
    out += '\r';
    stream_col_ = 0;
  }
  emit(row, stream_col_, column);
  stream_col_ = column;
}

}  // namespace zor::host
