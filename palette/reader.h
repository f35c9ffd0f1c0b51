// Reading items and numbers from an open palette file, by the rules that
// decide what the loader makes of every irregular file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "run/errors.h"

namespace zor {

// A failure met while reading or converting. The reading rules throw it with
// the run-time error code; LoadPalette raises it as a fatal error at the
// site of the statement in progress, and says where in the file it was.
struct PaletteFault {
  int code = 0;
  // For an overflow or a type mark, what is wrong with the number, to
  // follow the number's text on the line that says where ("" for other faults).
  const char* why = "";
};

// The longest text an item may collect; one byte more is "Out of string space".
inline constexpr std::size_t kMaxItemBytes = 32767;
// How much of a text, past its leading blanks, a number conversion looks at.
inline constexpr std::size_t kMaxNumberChars = 255;

// Where an open file's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of `buffer` with the next bytes and returns how many;
  // 0 at the end. May throw PaletteFault for a failed read.
  virtual std::size_t Fill(std::span<uint8_t> buffer) = 0;
};

// The open palette file: its read position, read through a block buffer, and
// the one byte that can be put back. A 1Ah byte (the old end-of-file mark)
// ends it as its real end does: nothing after either is handed out.
class PaletteReader {
 public:
  static constexpr int kEnd = -1;
  // Large blocks, so that even a file of a gigabyte is read in a fraction of
  // a second: each read costs a system call.
  static constexpr std::size_t kBufferBytes = 65536;

  explicit PaletteReader(ByteSource& source) : source_(source) {}
  PaletteReader(const PaletteReader&) = delete;
  PaletteReader& operator=(const PaletteReader&) = delete;

  // The next byte (0..255), or kEnd at the end of the file.
  int Get();
  // The byte just returned by Get comes again from the next Get; does
  // nothing after kEnd.
  void PutBack();
  // Passes over further copies of the byte Get just returned that are
  // already in the buffer, as that many Gets would: for the rules that skip
  // runs of spaces or LFs, so a long run costs no more than its reads.
  void SkipRepeats();
  // The line of the file the next byte is on, from 1, as an editor counts
  // lines: each CR LF, lone CR or lone LF ends one.
  int Line() const { return line_; }

 private:
  ByteSource& source_;
  std::array<uint8_t, kBufferBytes> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  bool can_put_back_ = false;
  int line_ = 1;
  int last_ = kEnd;  // the byte handed out last, for a CR LF
  // As they were before the byte handed out last, for PutBack.
  int line_before_ = 1;
  int last_before_ = kEnd;
};

// One text item: a line, the part of a line up to a comma, or a quoted text.
// Throws 62 when the file ends before the item's first byte, 14 when the
// item outgrows kMaxItemBytes.
std::string ReadTextItem(PaletteReader& reader);

// One number item, ended by a space, comma or CR, converted by ParseNumber
// and rounded by RoundHalfEven. Throws as ReadTextItem and those two; the
// text collected goes to `text` when one is given, before any conversion.
int16_t ReadNumberItem(PaletteReader& reader, std::string* text = nullptr);

// The text's number in double precision: decimal (blanks ignored anywhere,
// E or D power) or &H / &O; the rest ignored. Throws 6 for a magnitude beyond
// double precision, 13 for a "%" or "&" type mark the number does not allow.
double ParseNumber(const std::string& text);

// To the nearest integer, halves to even; throws 6 outside -32768..32767.
int16_t RoundHalfEven(double value);

// An entry text cut at its first space and then at the next into the red,
// green and blue texts; each keeps its space, and a missing one is empty.
std::array<std::string, 3> SplitEntry(std::string entry);

// A component 0..255 scaled to the colour table's 0..63, rounded to the
// nearest; other values follow the same formula.
int ScaleComponent(int16_t component);

}  // namespace zor
