#include "host/terminal/query.h"

#include <algorithm>
#include <utility>

#include "host/terminal/shared_memory.h"

namespace zor::host {
namespace {

constexpr std::size_t kLongestAnswerBytes = 4096;
// How long after the query an answer still counts as one, cut as it may be.
constexpr double kLateAnswerSeconds = 3.0;
// Meanwhile an Esc at the end of a read with nothing after it for this long
// was the Esc key, not the start of an answer (whose bytes come together,
// or nearly so, however late they come).
constexpr double kLoneEscSeconds = 0.25;
// The size taken for a terminal that does not tell its own.
constexpr int kAssumedColumns = 80, kAssumedRows = 24;

}  // namespace

bool CellSize(const Tty& tty, int told_width, int told_height, int columns, int rows, int* cell_width,
              int* cell_height) {
  int width = 0, height = 0;
  if (tty.PixelSize(&width, &height) && width >= columns && height >= rows) {
    *cell_width = width / columns;
    *cell_height = height / rows;
    return true;
  }
  if (told_width > 0 && told_height > 0) {
    *cell_width = told_width;
    *cell_height = told_height;
    return true;
  }
  return false;
}

void TerminalQuery::Ask(Tty& tty, bool shared_memory) {
  asked_ = true;
  asked_at_s_ = Tty::Now();
  tty.NoteEscapesUsed();
  // A terminal that knows no APC shows the kitty query as text: where the
  // cursor was is put back and cleared to the end once the answers are in.
  tty.Output() +=
      "\x1b"
      "7";
  // Whether a kitty terminal reads shared memory: asked with a picture in
  // an object of its own, unlinked here if the terminal did not.
  SharedMemory probe;
  if (shared_memory && SharedMemory::Supported()) {
    if (uint8_t* pixel = probe.Begin(3)) {
      std::fill_n(pixel, 3, uint8_t{0});
      tty.Output() += KittySharedMemoryQuery(probe.Finish());
    }
  }
  tty.Output() += kGraphicsQuery;
  tty.FlushAll(kAnswerSeconds);
  const double until = Tty::Now() + kAnswerSeconds;
  std::string input;
  while (!answers_.complete) {
    const double left = until - Tty::Now();
    if (left <= 0) break;
    if (!tty.Wait(left, false)) continue;
    uint8_t buffer[256];
    const long n = tty.Read(buffer, sizeof buffer);
    if (n < 0) break;
    input.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    TakeAnswers(input, &answers_, &early_keys_);
  }
  // An answer begun but not finished is kept for the next read, however late its rest comes.
  pending_ = std::move(input);
  NoteLoneEsc(Tty::Now());
  tty.Output() +=
      "\x1b"
      "8\x1b[J";
  tty.FlushAll(kAnswerSeconds);
}

Drawing TerminalQuery::Choose(GraphicsChoice choice, ColourDepth colour_depth, const Tty& tty) const {
  Drawing drawing;
  drawing.colour_depth = colour_depth;
  drawing.told_cell_width = answers_.cell_width;
  drawing.told_cell_height = answers_.cell_height;
  // A terminal that keeps an RGB colour as set takes 24-bit colour, whatever TERM and COLORTERM say.
  if (answers_.true_colour) drawing.colour_depth = ColourDepth::kTrueColour;
  // Where the terminal keeps palette colours as set, mode 13h goes in the
  // PC's own 256 colours as palette indexes: as exact as 24-bit colour, in
  // fewer bytes.
  drawing.palette = drawing.colour_depth == ColourDepth::kTrueColour && answers_.palette;
  drawing.graphics = ChooseGraphics(choice, answers_);
  int columns = kAssumedColumns, rows = kAssumedRows, cell_width = 0, cell_height = 0;
  tty.Size(&columns, &rows);
  // Without its cell size the picture cannot be fitted to the cells.
  if (drawing.graphics != Graphics::kBlocks && choice == GraphicsChoice::kAuto &&
      !CellSize(tty, answers_.cell_width, answers_.cell_height, columns, rows, &cell_width, &cell_height)) {
    drawing.graphics = Graphics::kBlocks;
  }
  // A kitty terminal that read the query's shared memory is on this
  // machine: its pictures go the same way, not through its input.
  drawing.shared_memory = drawing.graphics == Graphics::kKitty && answers_.kitty_shared_memory &&
                          choice != GraphicsChoice::kKittyDirect;
  return drawing;
}

std::string TerminalQuery::TakeKeys(double now_s) {
  if (asked_ && !given_up_ && !Sifting(now_s)) {
    // A terminal that has not answered by now never will: a lone Esc held
    // as an answer's start was the Esc key; the start of a longer sequence
    // is dropped.
    given_up_ = true;
    if (pending_ == "\x1b") early_keys_ += pending_;
    pending_.clear();
  } else if (pending_ == "\x1b" && now_s >= EscHeldUntil()) {
    early_keys_ += pending_;
    pending_.clear();
  }
  return std::exchange(early_keys_, std::string());
}

bool TerminalQuery::Sifting(double now_s) const {
  return asked_ && !given_up_ && (!answers_.complete || !pending_.empty()) &&
         now_s < asked_at_s_ + kLateAnswerSeconds;
}

double TerminalQuery::EscHeldUntil() const {
  return pending_ == "\x1b" ? lone_esc_at_s_ + kLoneEscSeconds : 1e300;
}

void TerminalQuery::NoteLoneEsc(double now_s) {
  if (pending_ != "\x1b") lone_esc_at_s_ = -1;
  if (pending_ == "\x1b" && lone_esc_at_s_ < 0) lone_esc_at_s_ = now_s;
}

void TerminalQuery::Sift(const uint8_t* bytes, std::size_t size, double now_s, std::string* keys) {
  // Answers that came after the wait for them are not keys, and one cut
  // off at the end of a read waits for the next, never for the decoder.
  pending_.append(reinterpret_cast<const char*>(bytes), size);
  TakeAnswers(pending_, &answers_, keys);
  // No answer is this long: whatever it was, it is dropped.
  if (pending_.size() > kLongestAnswerBytes) pending_.clear();
  NoteLoneEsc(now_s);
}

}  // namespace zor::host
