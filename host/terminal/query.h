// The terminal's answers: the question put to it once at the start (which
// images it shows, whether it keeps colours as set, its cell size), what
// they tell, and the answers that come late, which are never keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal/graphics.h"
#include "host/terminal/painter.h"
#include "host/terminal/tty.h"

namespace zor::host {

// How the host draws on this terminal, as its settings and answers decide.
struct Drawing {
  ColourDepth colour_depth = ColourDepth::k16;
  bool palette = false;  // mode 13h in the PC's own colours as palette indexes
  Graphics graphics = Graphics::kBlocks;
  bool shared_memory = false;                     // kitty's pictures through shared memory
  int told_cell_width = 0, told_cell_height = 0;  // the cell size the terminal told; 0: none
};

// The size of a cell in pixels on a terminal of columns x rows: as its
// window size tells it now, else as it was told (`told_*`, 0 when not).
bool CellSize(const Tty& tty, int told_width, int told_height, int columns, int rows, int* cell_width,
              int* cell_height);

class TerminalQuery {
 public:
  // How long the terminal has to answer.
  static constexpr double kAnswerSeconds = 0.5;

  // Sends kGraphicsQuery (and with `shared_memory` the kitty query in
  // shared memory before it) and reads the answers for kAnswerSeconds at
  // most; keys typed meanwhile wait for TakeKeys.
  void Ask(Tty& tty, bool shared_memory);
  const TerminalAnswers& answers() const { return answers_; }
  // How to draw with `choice` (ZOR_TERMINAL_GRAPHICS) on a terminal of
  // `colour_depth` (as TERM and COLORTERM say), after what it answered.
  Drawing Choose(GraphicsChoice choice, ColourDepth colour_depth, const Tty& tty) const;

  // The keys typed while the answers were awaited. An Esc held as an
  // answer's start is the Esc key once nothing followed it for a while, or
  // no answer can come any more.
  std::string TakeKeys(double now_s);
  // Until when an Esc is held so (TakeKeys then gives it); far off for none.
  double EscHeldUntil() const;
  // While bytes read at `now_s` may still be (the rest of) an answer: then
  // they go through Sift.
  bool Sifting(double now_s) const;
  // Takes the answers out of `bytes`, appending the keys among them to
  // `keys`; an answer cut off at the end waits for the next bytes, read at
  // `now_s`.
  void Sift(const uint8_t* bytes, std::size_t size, double now_s, std::string* keys);

 private:
  TerminalAnswers answers_;
  bool asked_ = false;
  double asked_at_s_ = 0;
  bool given_up_ = false;  // no answer counts as one any more
  std::string early_keys_;
  std::string pending_;        // an answer begun, its rest still to come
  double lone_esc_at_s_ = -1;  // since when pending_ is a lone Esc

  // Notes when pending_ became a lone Esc.
  void NoteLoneEsc(double now_s);
};

}  // namespace zor::host
