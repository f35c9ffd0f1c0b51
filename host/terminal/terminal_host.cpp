#include "host/terminal/terminal_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/font/font.h"
#include "platform/pc.h"
#include "platform/speed.h"

namespace zor::host {
namespace {

constexpr double kIoSeconds = 0.001;
constexpr double kStallSeconds = 2.0;
constexpr std::size_t kLongestAnswerBytes = 4096;
// How long after the query an answer still counts as one, cut as it may be;
// a lone Esc at the end of a read waits this long at most to be a key.
constexpr double kLateAnswerSeconds = 3.0;
constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
// The size taken for a terminal that does not tell its own.
constexpr int kAssumedColumns = 80, kAssumedRows = 24;

bool TakesEscapes(std::string_view term) { return !term.empty() && term != "dumb"; }

// A setting as the functions that take an unset variable as null want it.
const char* Named(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

void AppendPosition(int row, int column, std::string& out) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

TerminalHost::TerminalHost(const Settings& settings)
    : presenter_(kMaxPresentsPerSecond),
      term_(settings.term),
      escapes_(TakesEscapes(term_)),
      text_(settings.charset),
      colour_depth_(ColourDepthFor(Named(term_), Named(settings.colorterm))),
      painter_(colour_depth_, &text_) {
  tty_.Open();
  if (const std::optional<bool> console_escapes = tty_.ConsoleTakesEscapes()) {
    // The Windows console: its virtual-terminal mode decides, and it takes
    // 24-bit colour where TERM and COLORTERM say nothing. Its keys come as
    // events, so no answer to a query could come back: half blocks.
    escapes_ = *console_escapes;
    // Wine's console takes an OSC to its string terminator only (a BEL
    // leaves it eating the text after it); the Windows console takes both.
    title_end_ = "\x1b\\";
    if (term_.empty() && settings.colorterm.empty()) {
      colour_depth_ = ColourDepth::kTrueColour;
      painter_ = Painter(colour_depth_, &text_);
    }
    return;
  }
  const GraphicsChoice choice = settings.terminal_graphics;
  if (!escapes_ || !tty_.IsOpen() || choice == GraphicsChoice::kBlocks) return;
  // The Linux console shows no images, and would show the query as text.
  if (choice == GraphicsChoice::kAuto && term_ == "linux") return;
  AskTerminal(choice == GraphicsChoice::kAuto || choice == GraphicsChoice::kKitty);
  // A terminal that keeps an RGB colour as set takes 24-bit colour, whatever TERM and COLORTERM say.
  if (answers_.true_colour && colour_depth_ != ColourDepth::kTrueColour) {
    colour_depth_ = ColourDepth::kTrueColour;
    painter_ = Painter(colour_depth_, &text_);
  }
  // Where the terminal keeps palette colours as set, mode 13h goes in the
  // PC's own 256 colours as palette indexes: as exact as 24-bit colour, in
  // fewer bytes.
  if (colour_depth_ == ColourDepth::kTrueColour && answers_.palette)
    painter_ = Painter(colour_depth_, &text_, true);
  graphics_ = ChooseGraphics(choice, answers_);
  int columns = kAssumedColumns, rows = kAssumedRows, cell_width = 0, cell_height = 0;
  tty_.Size(&columns, &rows);
  // Without its cell size the picture cannot be fitted to the cells.
  if (graphics_ != Graphics::kBlocks && !CellSize(columns, rows, &cell_width, &cell_height)) {
    graphics_ = choice == GraphicsChoice::kAuto ? Graphics::kBlocks : graphics_;
  }
  images_ = ImagePainter(graphics_);
  // A kitty terminal that read the query's shared memory is on this
  // machine: its pictures go the same way, not through its input.
  if (graphics_ == Graphics::kKitty && answers_.kitty_shared_memory && choice != GraphicsChoice::kKittyDirect)
    images_.UseSharedMemory();
}

void TerminalHost::AskTerminal(bool shared_memory) {
  asked_ = true;
  asked_at_s_ = Now();
  tty_.NoteEscapesUsed();
  // tmux takes the text of an APC, the kitty query's, for the pane's title.
  PushTitle();
  // A terminal that knows no APC shows the kitty query as text: where the
  // cursor was is put back and cleared to the end once the answers are in.
  tty_.Output() +=
      "\x1b"
      "7";
  // Whether a kitty terminal reads shared memory: asked with a picture in
  // an object of its own, unlinked here if the terminal did not.
  SharedMemory probe;
  if (shared_memory && SharedMemory::Supported()) {
    if (uint8_t* pixel = probe.Begin(3)) {
      std::fill_n(pixel, 3, uint8_t{0});
      tty_.Output() += KittySharedMemoryQuery(probe.Finish());
    }
  }
  tty_.Output() += kGraphicsQuery;
  tty_.FlushAll(kAnswerSeconds);
  const double until = Now() + kAnswerSeconds;
  std::string input;
  while (!answers_.complete) {
    const double left = until - Now();
    if (left <= 0) break;
    if (!tty_.Wait(left, false)) continue;
    uint8_t buffer[256];
    const long n = tty_.Read(buffer, sizeof buffer);
    if (n < 0) break;
    input.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    TakeAnswers(input, &answers_, &early_keys_);
  }
  // An answer begun but not finished is kept for the next read, however late its rest comes.
  pending_answer_ = std::move(input);
  tty_.Output() +=
      "\x1b"
      "8\x1b[J";
  tty_.FlushAll(kAnswerSeconds);
}

bool TerminalHost::CellSize(int columns, int rows, int* cell_width, int* cell_height) const {
  int width = 0, height = 0;
  if (tty_.PixelSize(&width, &height) && width >= columns && height >= rows) {
    *cell_width = width / columns;
    *cell_height = height / rows;
    return true;
  }
  if (answers_.cell_width > 0 && answers_.cell_height > 0) {
    *cell_width = answers_.cell_width;
    *cell_height = answers_.cell_height;
    return true;
  }
  return false;
}

// Called twice a frame: the terminal's clock, coarse where that is cheaper.
double TerminalHost::Now() { return Tty::Now(); }

bool TerminalHost::HasGraphicsMode() const {
  if (!escapes_ && tty_.ConsoleTakesEscapes()) {
    refusal_ = "the console has no virtual-terminal mode, which the picture needs";
    return false;
  }
  if (!escapes_) {
    refusal_ = !term_.empty() ? "TERM=" + term_ + " takes no escape sequences, which the picture needs"
                              : std::string("TERM is not set, so the terminal can't be drawn on");
    return false;
  }
  if (!tty_.IsOpen()) {
    refusal_ = "there is no terminal to draw in";
    return false;
  }
  int columns = kAssumedColumns, rows = kAssumedRows;
  tty_.Size(&columns, &rows);
  if (columns >= kMinColumns && rows >= kMinRows) return true;
  refusal_ = "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
             "; the demo needs at least " + std::to_string(kMinColumns) + "x" + std::to_string(kMinRows);
  return false;
}

bool TerminalHost::AnswersMayCome(double now_s) const {
  return asked_ && !answers_given_up_ && (!answers_.complete || !pending_answer_.empty()) &&
         now_s < asked_at_s_ + kLateAnswerSeconds;
}

void TerminalHost::ReadKeys(platform::Pc& pc, double now_s) {
  if (asked_ && !answers_given_up_ && !AnswersMayCome(now_s)) {
    // A terminal that has not answered by now never will: a lone Esc held
    // as an answer's start was the Esc key; the start of a longer sequence
    // is dropped.
    answers_given_up_ = true;
    if (pending_answer_ == "\x1b") early_keys_ += pending_answer_;
    pending_answer_.clear();
  }
  if (!early_keys_.empty()) {
    const std::string keys = std::move(early_keys_);
    early_keys_.clear();
    decoder_.Feed({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()}, now_s, pc.keyboard);
  }
  int console_steps = 0;
  if (!tty_.ReadKeyEvents(pc.keyboard, &console_steps)) {
    pc.RequestQuit();  // the console has gone
    return;
  }
  Presenter::StepSpeed(pc, console_steps);
  uint8_t buffer[256];
  for (;;) {
    long n = tty_.Read(buffer, sizeof buffer);
    if (n < 0) {
      pc.RequestQuit();  // the terminal has gone: as if its window closed
      return;
    }
    if (n == 0) break;
    if (AnswersMayCome(now_s)) {
      // Answers that came after the wait for them are not keys, and one cut
      // off at the end of a read waits for the next, never for the decoder.
      pending_answer_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      std::string keys;
      TakeAnswers(pending_answer_, &answers_, &keys);
      // No answer is this long: whatever it was, it is dropped.
      if (pending_answer_.size() > kLongestAnswerBytes) pending_answer_.clear();
      decoder_.Feed({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()}, now_s, pc.keyboard);
    } else {
      decoder_.Feed({buffer, static_cast<std::size_t>(n)}, now_s, pc.keyboard);
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) break;
  }
  decoder_.Expire(now_s, pc.keyboard);
  Presenter::StepSpeed(pc, decoder_.TakeSpeedSteps());
}

void TerminalHost::ServeInput(platform::Pc& pc) {
  const double now = Now();
  if (now < next_io_s_) return;
  next_io_s_ = now + kIoSeconds;
  if (tty_.Retaken()) ForgetScreen();
  ReadKeys(pc, now);
  TakePicture();
  if (tty_.HasPendingOutput()) tty_.Flush();
}

void TerminalHost::PollKeys(platform::Pc& pc) {
  if (!tty_.IsOpen() || left_) return;
  ShowSpeed(pc.Speed());
  ServeInput(pc);
}

void TerminalHost::FrameDue(platform::Pc& pc, double due_s) {
  const bool open = tty_.IsOpen() && !left_;
  if (open) {
    ShowSpeed(pc.Speed());
    ServeInput(pc);
  }
  // A terminal still taking the last picture, or one still being made,
  // skips this frame.
  const bool behind = open && (tty_.HasPendingOutput() || pictures_.Busy() || images_.Waiting(Now()));
  if (behind) NoteBehind();
  if (const Screen* screen = presenter_.FrameDue(pc, due_s, open && !behind)) Present(*screen);
}

void TerminalHost::NoteBehind() { behind_until_s_ = Now() + kBehindSeconds; }

void TerminalHost::Idle(platform::Pc& pc, double until_s) {
  if (!tty_.IsOpen() || left_) return Host::Idle(pc, until_s);
  double wait_s = until_s - pc.monotonic().Now();
  if (decoder_.Holding()) wait_s = std::min(wait_s, decoder_.HeldUntil() - Now() + 0.001);
  // One slice of the PC's wait at most, never negative.
  wait_s = std::clamp(wait_s, 0.0, platform::kLongestWaitSeconds);
  // An image being made goes out as soon as it is.
  if (pictures_.Busy()) {
    pictures_.WaitFor(wait_s);
    TakePicture();
    ReadKeys(pc, Now());
    return;
  }
  tty_.Wait(wait_s, tty_.HasPendingOutput());
  ReadKeys(pc, Now());
  if (tty_.HasPendingOutput()) tty_.Flush();
}

void TerminalHost::PushTitle() {
  if (title_pushed_) return;
  // The terminal's own title is kept on its title stack, and comes back as the run ends.
  tty_.Output() += "\x1b[22;0t";
  tty_.NoteTitlePushed();
  title_pushed_ = true;
}

void TerminalHost::ShowSpeed(double fps) {
  if (!escapes_) return;
  // In the terminal's own character set; a hyphen where it has no dash.
  std::string dash;
  text_.Append(U'\u2013', dash);
  if (dash == "?") dash = "-";
  const std::optional<std::string> title = presenter_.TitleChange(fps, dash);
  if (!title) return;
  PushTitle();
  tty_.Output() += "\x1b]2;" + *title + title_end_;
  tty_.Flush();
}

void TerminalHost::WaitForKey(platform::Pc& pc) {
  if (!tty_.IsOpen() || left_) return;
  // Keys typed before the wait still wait in the terminal; the keyboard
  // buffer was just emptied of them, so they go too.
  ReadKeys(pc, Now());
  pc.keyboard.Flush();
  FinishPicture();
  tty_.FlushAll(kStallSeconds);
  Present(presenter_.Current(pc), true);
  for (;;) {
    double now = Now();
    ReadKeys(pc, now);
    if (pc.keyboard.HasKey() || pc.QuitRequested()) return;
    if (tty_.Retaken()) ForgetScreen();
    if (!tty_.HasPendingOutput() || tty_.Flush()) {
      Present(presenter_.Current(pc), true);  // only a resize changes the picture while waiting
    }
    int timeout_ms = 100;
    if (decoder_.Holding()) {
      timeout_ms = std::clamp(static_cast<int>(std::ceil((decoder_.HeldUntil() - now) * 1000)), 1, 100);
    }
    tty_.Wait(timeout_ms / 1000.0, tty_.HasPendingOutput());
  }
}

void TerminalHost::ShowFinalScreen(platform::Pc& pc) {
  // Asked to end from outside (a signal, the terminal gone): nothing more is
  // drawn, and leaving gives the terminal back as the shell had it.
  if (!tty_.IsOpen() || left_) return;
  // The end from here: the last picture, leaving and putting the terminal
  // back all within one deadline, however little the terminal takes.
  tty_.SetDeadline(kStallSeconds);
  if (pc.QuitRequested()) return;
  if (tty_.Retaken()) ForgetScreen();
  FinishPicture();
  tty_.FlushAll(kStallSeconds);
  const Screen& screen = presenter_.Current(pc);
  // The closing lines or a report on the graphics screen go with it as the
  // mode is put back: they are left on the main screen as the run ends.
  closing_text_ = screen.IsGraphics() ? ConsoleText(screen) : U"";
  Present(screen, true);
  tty_.FlushAll(kStallSeconds);
}

void TerminalHost::Leave(platform::Pc& pc) {
  if (!refusal_.empty()) pc.dos().Explain(std::exchange(refusal_, std::string()));
  if (!tty_.IsOpen() || left_) return;
  tty_.SetDeadline(kStallSeconds);  // unless ShowFinalScreen set it
  if (tty_.Retaken()) ForgetScreen();
  // A terminal gone (a quit by its hang-up) takes nothing more.
  if (!pc.QuitRequested()) {
    FinishPicture();
    tty_.FlushAll(kStallSeconds);
    Present(presenter_.Current(pc), true);
    std::string& out = tty_.Output();
    for (char32_t ch : closing_text_) {
      if (ch == U'\n') {
        out += "\r\n";
      } else {
        text_.Append(ch, out);
      }
    }
  }
  closing_text_.clear();
  tty_.Restore();
  left_ = true;
}

void TerminalHost::AppendBlackBackground(std::string& out) const {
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

void TerminalHost::ForgetScreen() {
  // An image being made belongs to the screen the terminal no longer shows.
  pictures_.Wait();
  std::string dropped;
  std::size_t dropped_image = 0;
  pictures_.Take(&dropped, &dropped_image);
  // The terminal has its own title back: the next service sets ours again.
  title_pushed_ = false;
  presenter_.ForgetTitle();
  // So has it its palette: the next picture sets it again.
  painter_.ForgetPalette();
  // Text streamed at the cursor is the shell's screen as much as ours: left
  // as it stands. A screen the host drew is cleared and drawn anew.
  if (!escapes_ || (screen_ == ScreenBuffer::kMain && !main_cleared_)) return;
  tty_.Output() += "\x1b[0m";
  if (screen_ == ScreenBuffer::kAlternate) AppendBlackBackground(tty_.Output());
  tty_.Output() += "\x1b[H\x1b[2J";
  tty_.Flush();
  painter_.Forget();
  images_.Forget();
  text_cursor_row_ = text_cursor_col_ = -1;
}

void TerminalHost::TakePicture() {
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

void TerminalHost::FinishPicture() {
  pictures_.Wait();
  TakePicture();
}

void TerminalHost::Present(const Screen& vga, bool force) {
  if (force) pictures_.Wait();
  TakePicture();
  if (tty_.HasPendingOutput() || pictures_.Busy()) {
    NoteBehind();
    return;
  }
  if (graphics_ != Graphics::kBlocks && vga.IsGraphics() && screen_ == ScreenBuffer::kAlternate) {
    // At most kMaxImagesPerSecond images. While the terminal takes each
    // before the next is due, every one goes; once it falls behind, no
    // more bytes than twice what cells would cost.
    const double now = Now();
    if (!force) {
      if (images_.Waiting(now)) {
        NoteBehind();
        return;
      }
      const bool behind = now < behind_until_s_;
      if (behind) {
        budget_.Earn(vga);
      } else {
        budget_.Settle();
      }
      if (now < next_image_s_ || (behind && !budget_.Allows())) return;
    }
    next_image_s_ = std::max(next_image_s_ + 1.0 / kMaxImagesPerSecond, now);
  }
  std::string& out = tty_.Output();
  if (!escapes_ || (!vga.IsGraphics() && !showed_graphics_)) {
    StreamText(vga, out);
    tty_.Flush();
    return;
  }
  int columns = kAssumedColumns, rows = kAssumedRows;
  tty_.Size(&columns, &rows);
  bool resized = columns != painter_.Columns() || rows != painter_.Rows();

  out += kSyncBegin;
  std::size_t body = out.size();
  if (vga.IsGraphics()) {
    if (screen_ != ScreenBuffer::kAlternate) {
      out += "\x1b[?1049h\x1b[?25l\x1b[0m";
      AppendBlackBackground(out);
      out += "\x1b[H\x1b[2J";
      tty_.NoteEscapesUsed();
      tty_.NoteAlternateScreen(true);
      tty_.NoteCursorHidden(true);
      screen_ = ScreenBuffer::kAlternate;
      showed_graphics_ = true;
      cursor_hidden_ = true;
      resized = true;
    } else if (resized) {
      out += "\x1b[0m";
      AppendBlackBackground(out);
      out += "\x1b[2J";
    }
    if (resized) {
      painter_.Resize(columns, rows);
      if (graphics_ != Graphics::kBlocks) {
        int cell_width = 8, cell_height = 16;
        CellSize(columns, rows, &cell_width, &cell_height);
        images_.Resize(columns, rows, cell_width, cell_height);
        budget_.Resize(columns, rows);
      }
    }
    if (graphics_ == Graphics::kBlocks) {
      painter_.ComposeGraphics(vga);
      painter_.EmitChanges(out);
      if (painter_.PaletteSet()) tty_.NotePaletteSet(true);
    } else if (!force) {
      // Made on the picture thread, and sent once it is (TakePicture),
      // after what was put before it here.
      std::string head = std::move(out);
      out.clear();
      pictures_.Start(images_, vga, std::move(head));
      return;
    } else {
      const std::size_t before = out.size();
      images_.Emit(vga, out);
      budget_.Spend(out.size() - before);
    }
  } else {
    if (screen_ == ScreenBuffer::kAlternate) {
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
    }
    if (resized || !main_cleared_) {
      // The text screen takes the main screen over from its top left.
      out += "\x1b[0m\x1b[H\x1b[2J";
      painter_.Resize(columns, rows);
      main_cleared_ = true;
      text_cursor_row_ = text_cursor_col_ = -1;
    }
    painter_.ComposeText(vga);
    painter_.EmitChanges(out);
    int row = std::clamp(vga.CursorRow(), 0, rows - 1),
        column = std::clamp(vga.CursorColumn(), 0, columns - 1);
    if (out.size() > body || row != text_cursor_row_ || column != text_cursor_col_) {
      out += "\x1b[0m";
      AppendPosition(row, column, out);
      text_cursor_row_ = row;
      text_cursor_col_ = column;
    }
    if (cursor_hidden_) {
      out += "\x1b[?25h";
      tty_.NoteCursorHidden(false);
      cursor_hidden_ = false;
    }
  }
  if (out.size() == body) {
    out.clear();
    return;
  }
  out += kSyncEnd;
  if (vga.IsGraphics()) ++pictures_shown_;
  tty_.Flush();
}

void TerminalHost::StreamText(const Screen& vga, std::string& out) {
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
