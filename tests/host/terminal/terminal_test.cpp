// The terminal host: its key decoding, colours and layout, the bytes it
// sends checked against a small terminal model. (Whole runs of build/zor in
// real terminal sessions are in tests/e2e/terminal_e2e_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "app/demo.h"
#include "host/terminal/keys.h"
#include "host/terminal/painter.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "tests/e2e/apng_frames.h"
#include "tests/e2e/fire_frames.h"
#include "tests/e2e/gif_frames.h"
#include "tests/e2e/process.h"
#include "tests/e2e/terminal_capture.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using host::Cell;
using host::ColourDepth;
using host::IndexedColour;
using host::KeyDecoder;
using host::Painter;
using host::PictureRect;
using host::RgbColour;
using host::TermColour;
using platform::KeyPress;
using testing::Ansi16;
using testing::Rgb;

// Pops until the buffer has no key left, so the keys come out in typing order and the next check
// starts from an empty buffer.
std::vector<KeyPress> Drain(platform::KeyboardBuffer& keys) {
  std::vector<KeyPress> out;
  while (auto key = keys.Pop()) out.push_back(*key);
  return out;
}

// ---------------------------------------------------------------- keys

struct KeyCase {
  const char* name;
  // The bytes as one read from the terminal would deliver them, possibly holding several keys.
  std::string_view bytes;
  // Character code, then scan code. Keys with no character have 0 first, as up arrow {0, 0x48}.
  // Characters that come from multi-byte UTF-8 have 0 second, as {0x82, 0}.
  std::vector<KeyPress> keys;
  // Signed, so that both directions show: up, up, down, up gives 2, and Ctrl+F11 twice gives -2.
  int speed_steps = 0;  // Ctrl+F12 less Ctrl+F11, which go to the PC, not the keyboard
  int pauses = 0;       // Ctrl+F10, the pause key, which goes to the PC too
  int records = 0;      // Ctrl+Alt+F5 and Ctrl+Shift+F5, the recording key, the same
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
  // instead of a dump of the struct with its escape bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

// Feeds a case in a single read at time 1.0, lets the wait for a lone Esc run out, then compares
// the keyboard's pairs and the counts of the keys meant for the PC. Each case has a new decoder,
// so nothing held leaks from one into the next.
TEST_P(KeyDecoding, GivesThePcKeyboardsPairs) {
  const KeyCase& c = GetParam();
  KeyDecoder decoder;
  platform::KeyboardBuffer keys;
  std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  decoder.Feed(bytes, 1.0, keys);
  // An Esc at the end of the bytes is held, since it may start a sequence. Without this call the
  // lone_esc case would have no key to drain. The time given is the very end of the wait, so a
  // wait of that length must be enough.
  decoder.Expire(1.0 + KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_EQ(Drain(keys), c.keys);
  EXPECT_EQ(decoder.TakeSpeedSteps(), c.speed_steps);
  // Taking the steps also clears them; otherwise a caller that asks again would apply the same key
  // presses twice.
  EXPECT_EQ(decoder.TakeSpeedSteps(), 0);
  EXPECT_EQ(decoder.TakePauses(), c.pauses);
  EXPECT_EQ(decoder.TakePauses(), 0);
  EXPECT_EQ(decoder.TakeRecordKeys(), c.records);
}

// The name in each case becomes part of the test's name, so it must be unique and hold just
// letters, digits and underscores. Some literals are cut in two because a \x escape takes in every
// hex digit after it: "\x1b" "ab" written as one piece would be a single escape, not Esc, a, b.
INSTANTIATE_TEST_SUITE_P(
    Terminal, KeyDecoding,
    ::testing::Values(
        KeyCase{"letter", "a", {{'a', 0x1E}}}, KeyCase{"capital", "Z", {{'Z', 0x2C}}},
        KeyCase{"digit_and_shifted", "7&", {{'7', 0x08}, {'&', 0x08}}},
        KeyCase{"ctrl_c_is_code_3", "\x03", {{3, 0x2E}}}, KeyCase{"enter", "\r", {{13, 0x1C}}},
        KeyCase{"backspace_as_del", "\x7f", {{8, 0x0E}}}, KeyCase{"tab", "\t", {{9, 0x0F}}},
        KeyCase{"lone_esc", "\x1b", {{27, 0x01}}}, KeyCase{"esc_twice", "\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
        KeyCase{"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
        KeyCase{"arrows_ss3", "\x1bOA\x1bOD", {{0, 0x48}, {0, 0x4B}}},
        KeyCase{"home_end",
                "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
        KeyCase{"editing", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0, 0x52}, {0, 0x53}, {0, 0x49}, {0, 0x51}}},
        KeyCase{"f1_to_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 0x3B}, {0, 0x3C}, {0, 0x3D}, {0, 0x3E}}},
        KeyCase{"f_keys_tilde",
                "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
                {{0, 0x3B}, {0, 0x3F}, {0, 0x40}, {0, 0x44}, {0, 0x85}, {0, 0x86}}},
        KeyCase{"linux_console_f_keys", "\x1b[[A\x1b[[E", {{0, 0x3B}, {0, 0x3F}}},
        KeyCase{"utf8_in_cp437", "\xc3\xa9\xc3\x9f\xe2\x96\x91", {{0x82, 0}, {0xE1, 0}, {0xB0, 0}}},
        KeyCase{"utf8_not_in_cp437", "\xe2\x82\xac", {}},
        KeyCase{"broken_utf8",
                "\xff\xc0\x80\xc3"
                "A",
                {{'A', 0x1E}}},
        KeyCase{"modified_keys_dropped", "\x1b[1;5A\x1b[3;2~", {}},
        KeyCase{"alt_letter_dropped",
                "\x1b"
                "ab",
                {{'b', 0x30}}},
        KeyCase{"replies_and_paste_marks_dropped", "\x1b[?1;2c\x1b[200~x\x1b[201~", {{'x', 0x2D}}},
        KeyCase{"unknown_sequence_dropped", "\x1b[99~\x1b[Z", {}},
        KeyCase{"speed_keys_xterm", "\x1b[24;5~a\x1b[24;5~\x1b[23;5~\x1b[24;5~", {{'a', 0x1E}}, 2},
        KeyCase{"speed_keys_rxvt", "\x1b[23^\x1b[23^", {}, -2},
        KeyCase{"pause_key_xterm_and_rxvt", "\x1b[21;5~a\x1b[21^", {{'a', 0x1E}}, 0, 2},
        KeyCase{"record_key_ctrl_alt_and_ctrl_shift", "\x1b[15;7~\x1b[15;6~", {}, 0, 0, 2},
        // Shift or Alt with F10, F11 and F12, and Ctrl with other keys, stay dropped.
        KeyCase{"other_modified_f_keys", "\x1b[24;2~\x1b[23;3~\x1b[21;2~\x1b[20;5~\x1b[24$", {}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The times are handed in by the test, so both sides of the time limit are checked without
// sleeping or depending on the machine's speed.
TEST(KeyDecoderTiming, EscIsAloneOnlyWhenNothingFollowsInTime) {
  KeyDecoder decoder;
  platform::KeyboardBuffer keys;
  const uint8_t esc[] = {0x1b}, rest[] = {'[', 'A'};
  // The rest of a sequence in a later read, in time: one arrow key.
  decoder.Feed(esc, 5.0, keys);
  // Half the wait is over: Expire must neither give up the Esc nor forget it, as Feed still needs
  // it to complete the arrow below.
  decoder.Expire(5.0 + KeyDecoder::kLoneEscSeconds / 2, keys);
  EXPECT_FALSE(keys.HasKey());
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed(rest, 5.0 + KeyDecoder::kLoneEscSeconds / 2, keys);
  EXPECT_EQ(Drain(keys), (std::vector<KeyPress>{{0, 0x48}}));
  // Too late: Esc, then the bytes as typed.
  decoder.Feed(esc, 6.0, keys);
  // There is no Expire call in between, so Feed itself has to see that the held Esc is too old and
  // release it before it reads the new bytes. Otherwise they would join up into an up arrow.
  decoder.Feed(rest, 6.0 + 2 * KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_EQ(Drain(keys), (std::vector<KeyPress>{{27, 0x01}, {'[', 0x1A}, {'A', 0x1E}}));
  EXPECT_FALSE(decoder.Holding());
}

// C3 A9 is the UTF-8 form of é, which is 0x82 in code page 437. The lead byte alone says nothing
// yet, so it waits under the same time limit as an Esc.
TEST(KeyDecoderTiming, ACharacterCutBetweenReadsIsHeldLikeAnEsc) {
  KeyDecoder decoder;
  platform::KeyboardBuffer keys;
  const uint8_t lead[] = {0xC3}, rest[] = {0xA9};
  // The rest in time: the one character.
  decoder.Feed(lead, 5.0, keys);
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed(rest, 5.0 + KeyDecoder::kLoneEscSeconds / 2, keys);
  EXPECT_EQ(Drain(keys), (std::vector<KeyPress>{{0x82, 0}}));
  // Too late: the cut character is dropped, and so is the stray byte.
  decoder.Feed(lead, 6.0, keys);
  // Feed drops the overdue C3 first, which leaves A9 as a continuation byte with no lead. Unlike a
  // late Esc, neither half turns into a key.
  decoder.Feed(rest, 6.0 + 2 * KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_FALSE(keys.HasKey());
  EXPECT_FALSE(decoder.Holding());
}

// ---------------------------------------------------------------- colours and layout

TEST(ColourDepth, FollowsTermAndColorterm) {
  // A null pointer stands for a variable that is not set. An empty COLORTERM counts the same as
  // none and gives 16 colours, while a value that is not known, such as "yes", still raises a
  // plain xterm to 256.
  struct Case {
    const char* term;
    const char* colorterm;
    ColourDepth depth;
  } cases[] = {
      {"xterm-256color", "truecolor", ColourDepth::kTrueColour},
      {"xterm", "24bit", ColourDepth::kTrueColour},
      {"xterm-direct", nullptr, ColourDepth::kTrueColour},
      {"tmux-256color", nullptr, ColourDepth::k256},
      {"xterm", "yes", ColourDepth::k256},
      {"xterm", nullptr, ColourDepth::k16},
      {"linux", "", ColourDepth::k16},
      {nullptr, nullptr, ColourDepth::k16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ColourDepthFor(c.term, c.colorterm), c.depth)
        << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
  }
}

TEST(NearestColour, PicksFromTheTerminalsColours) {
  struct Case {
    host::Rgb8 colour;
    // The expected indexes start at 16, as the first 16 of the 256 are commonly changed by
    // terminal themes. The colour cube has levels 0, 95, 135, 175, 215 and 255, so 95,135,175 is
    // 16 + 36 * 1 + 6 * 2 + 3 = 67. The grey 8,8,8 is 232, the first of the grey ramp.
    int xterm256;
    int ansi16;
  } cases[] = {
      {{0, 0, 0}, 16, 0},      {{255, 255, 255}, 231, 15}, {{255, 0, 0}, 196, 1},     {{8, 8, 8}, 232, 0},
      {{95, 135, 175}, 67, 7}, {{170, 85, 0}, 130, 3},     {{255, 255, 85}, 227, 11}, {{0, 0, 170}, 19, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
    EXPECT_EQ(host::NearestColour(c.colour, ColourDepth::kTrueColour), RgbColour(c.colour));
    EXPECT_EQ(host::NearestColour(c.colour, ColourDepth::k256), IndexedColour(c.xterm256));
    EXPECT_EQ(host::NearestColour(c.colour, ColourDepth::k16), IndexedColour(c.ansi16));
  }
}

// A cell counts as two square half pixels, one above the other. 160x50 is thus 100 half rows high,
// which asks for 133 columns, and (160 - 133) / 2 puts the picture at column 13. In 100x100 the
// width is the limit: 100 columns allow 75 half rows, so 37 whole rows, which need 99 columns,
// with (100 - 37) / 2 = 31 rows above.
TEST(FitPicture, KeepsFourToThreeCentred) {
  struct Case {
    int columns, rows;
    PictureRect rect;
  } cases[] = {
      {160, 50, {13, 0, 133, 50}}, {80, 24, {8, 0, 64, 24}},    {40, 12, {4, 0, 32, 12}},
      {200, 40, {46, 0, 107, 40}}, {100, 100, {0, 31, 99, 37}}, {100, 30, {10, 0, 80, 30}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::FitPicture(c.columns, c.rows), c.rect) << c.columns << "x" << c.rows;
}

// ---------------------------------------------------------------- what the terminal shows

// Just enough of a terminal to apply what the painter sends: cursor moves,
// colours, clearing, UTF-8 text and the wrap at the right edge.
class TerminalModel {
 public:
  // What one cell holds at the moment; a new model is all spaces in the default colours.
  struct Shown {
    char32_t ch = U' ';
    TermColour fg = host::kDefaultColour, bg = host::kDefaultColour;
  };

  TerminalModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Sorts the bytes into OSC strings for Osc(), control sequences for Control() and characters for
  // Put(). Cursor, colours, palette and cells stay as they are between calls, so the changes of
  // one frame land on top of the earlier ones as on a real screen. A failed ASSERT leaves just the
  // function it is in, so callers still have to check the cells.
  void Apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        if (bytes[i + 1] == ']') {  // an OSC, up to ESC backslash
          const std::size_t end = bytes.find("\x1b\\", i + 2);
          ASSERT_NE(end, std::string_view::npos);
          Osc(bytes.substr(i + 2, end - i - 2));
          i = end + 2;
          continue;
        }
        ASSERT_EQ(bytes[i + 1], '[') << "only control sequences expected";
        // Parameter bytes lie below 0x40, so the first byte from 0x40 to 0x7E ends the sequence.
        // In ESC [48;138H the parameters are "48;138" and the final byte is H.
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      char32_t cp = b;
      // The lead byte tells how many bytes follow, and each of those adds six bits. E2 96 80 has
      // two more: 2, then 2 * 64 + 0x16 = 0x96, then 0x96 * 64 + 0 = 0x2580, the upper half block.
      int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
      cp = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
      for (int k = 1; k <= more; ++k) cp = (cp << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
      i += 1 + more;
      Put(cp);
    }
  }

  const Shown& At(int row, int column) const { return cells_[row * columns_ + column]; }

  // A palette colour the terminal was told (OSC 4) as that RGB; any other as it is.
  TermColour Resolved(TermColour c) const {
    // A top byte of 1 marks an indexed colour, with its index in the low byte. RGB and default
    // colours pass through untouched.
    if ((c >> 24) == 1 && palette_[c & 0xFF].has_value()) return RgbColour(*palette_[c & 0xFF]);
    return c;
  }
  // How many palette colours the terminal was told of.
  int PaletteEntries() const {
    return static_cast<int>(
        std::count_if(palette_.begin(), palette_.end(), [](auto& e) { return e.has_value(); }));
  }

  // The two pixel colours a cell shows, for a picture cell.
  bool ShowsPixels(Shown s, TermColour upper, TermColour lower) const {
    s.fg = Resolved(s.fg);
    s.bg = Resolved(s.bg);
    // The same two pixels can be drawn in several ways, and the painter may choose among them: an
    // upper or a lower half block with the colours swapped, or, where both pixels are alike, a
    // full block or a space. The check is on what is seen, not on which character was sent.
    switch (s.ch) {
      case U'\u2580':
        return s.fg == upper && s.bg == lower;
      case U'\u2584':
        return s.bg == upper && s.fg == lower;
      case U'\u2588':
        return s.fg == upper && s.fg == lower;
      case U' ':
        return s.bg == upper && s.bg == lower;
      default:
        return false;
    }
  }

  // True when every cell shows what `target` asks for.
  ::testing::AssertionResult Shows(const std::vector<Cell>& target) const {
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        const Cell& want = target[r * columns_ + c];
        const Shown& got = At(r, c);
        // In a target cell with kHalfBlock, fg is the upper pixel and bg the lower one. Any other
        // character must match exactly, colours included. Just the terminal's side is resolved
        // through the palette, so where a palette is in use the target passed in must hold RGB
        // colours.
        bool ok = want.ch == Cell::kHalfBlock
                      ? ShowsPixels(got, want.fg, want.bg)
                      : got.ch == want.ch && Resolved(got.fg) == want.fg && Resolved(got.bg) == want.bg;
        if (!ok) {
          return ::testing::AssertionFailure()
                 << "cell " << r << "," << c << ": U+" << std::hex << int(got.ch) << " " << got.fg << "/"
                 << got.bg << ", wanted U+" << int(want.ch) << " " << want.fg << "/" << want.bg;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // OSC 4 "4;index;rgb:rr/gg/bb;index;..." sets palette colours, OSC 104 puts them all back.
  void Osc(std::string_view body) {
    if (body == "104") {
      for (auto& e : palette_) e.reset();
      return;
    }
    ASSERT_EQ(body.substr(0, 2), "4;") << "unexpected OSC " << body;
    // After the "4;" the fields come in pairs of index and colour, so one string can set many
    // entries: "4;200;rgb:ff/6d/04" sets entry 200 to 255, 109, 4.
    std::stringstream in{std::string(body.substr(2))};
    std::string index, colour;
    while (std::getline(in, index, ';') && std::getline(in, colour, ';')) {
      unsigned r = 0, g = 0, b = 0;
      ASSERT_EQ(std::sscanf(colour.c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b), 3) << colour;
      // The %2x above would also take a single digit. "rgb:" with three pairs of digits and two
      // slashes is 4 + 8 = 12 characters, so the length catches a short channel.
      ASSERT_EQ(colour.size(), 12u) << "two hex digits a channel: " << colour;
      // at() throws for an index above 255, which fails the test instead of writing outside the
      // array.
      palette_.at(std::stoul(index)) =
          host::Rgb8{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    }
  }

  void Control(std::string_view params, char final_byte) {
    if (!params.empty() && params[0] == '?') return;  // modes: nothing to model
    std::vector<int> p;
    std::stringstream in{std::string(params)};
    std::string item;
    while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
    // A parameter that is missing or 0 takes its default, as terminals do: ESC [H goes to row 1,
    // column 1, and ESC [C moves by one.
    auto param = [&](std::size_t k, int otherwise) { return k < p.size() && p[k] != 0 ? p[k] : otherwise; };
    switch (final_byte) {
      case 'H':
        // Positions are sent counting from 1 and kept here from 0. A move also cancels a wrap that
        // is still due; otherwise the next character would land at the start of the following row.
        row_ = param(0, 1) - 1;
        col_ = param(1, 1) - 1;
        pending_wrap_ = false;
        break;
      case 'C':
        // Moving forward stops at the last column and does not wrap to the next row.
        col_ = std::min(col_ + param(0, 1), columns_ - 1);
        pending_wrap_ = false;
        break;
      case 'J':
        // Clears the whole screen whatever the parameter is, to the background colour now in force
        // rather than the default one. The cursor stays where it is.
        for (Shown& s : cells_) s = Shown{U' ', host::kDefaultColour, bg_};
        break;
      case 'm':
        Sgr(p);
        break;
      default:
        // Anything not modelled fails the test instead of being skipped, so a new control sequence
        // in the painter needs a case here as well.
        ADD_FAILURE() << "unexpected control " << final_byte;
    }
  }

  // Applies the codes from left to right, each on top of the colours left by the one before. The
  // list is a copy, because an empty one is given a 0: ESC [m means reset.
  void Sgr(std::vector<int> p) {
    if (p.empty()) p.push_back(0);
    for (std::size_t k = 0; k < p.size(); ++k) {
      int v = p[k];
      if (v == 0) {
        fg_ = bg_ = host::kDefaultColour;
      } else if (v == 39) {
        fg_ = host::kDefaultColour;
      } else if (v == 49) {
        bg_ = host::kDefaultColour;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        // 30 to 37 are colours 0 to 7, and 90 to 97 the bright ones, 8 to 15: 91 gives 90 fewer
        // plus 8, which is 9.
        fg_ = IndexedColour(v >= 90 ? v - 90 + 8 : v - 30);
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        bg_ = IndexedColour(v >= 100 ? v - 100 + 8 : v - 40);
      } else if (v == 38 || v == 48) {
        TermColour c = p[k + 1] == 5
                           ? IndexedColour(p[k + 2])
                           : RgbColour({static_cast<uint8_t>(p[k + 2]), static_cast<uint8_t>(p[k + 3]),
                                        static_cast<uint8_t>(p[k + 4])});
        // Steps over the parameters just used, two for 5;n and four for 2;r;g;b. Without it they
        // would be read as codes of their own, and the zeros in 38;2;0;0;0 would reset both
        // colours.
        k += p[k + 1] == 5 ? 2 : 4;
        (v == 38 ? fg_ : bg_) = c;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  void Put(char32_t cp) {
    // A character in the last column leaves the cursor there, and the wrap comes with the next
    // character. So the bottom right cell can be filled without scrolling.
    if (pending_wrap_) {
      col_ = 0;
      ++row_;
      pending_wrap_ = false;
    }
    // Writing on after the bottom right cell ends up here: on a real terminal the picture would
    // move up a line and every later position would be wrong.
    ASSERT_LT(row_, rows_) << "the terminal would scroll";
    ASSERT_GE(row_, 0);
    cells_[row_ * columns_ + col_] = Shown{cp, fg_, bg_};
    if (col_ + 1 == columns_) {
      pending_wrap_ = true;
    } else {
      ++col_;
    }
  }

  int columns_, rows_;
  // Row after row, columns_ cells to each.
  std::vector<Shown> cells_;
  int row_ = 0, col_ = 0;
  // Set when Put() fills the last column; cleared by the next character or by a cursor move.
  bool pending_wrap_ = false;
  TermColour fg_ = host::kDefaultColour, bg_ = host::kDefaultColour;
  // An empty entry is one the terminal was not told of, or that OSC 104 put back.
  std::array<std::optional<host::Rgb8>, 256> palette_;
};

// Goes through the teletype, so \r and \n move the cursor and a full row wraps. The text is in
// colour 15.
void WriteText(platform::Vga& vga, std::string_view text) {
  for (char ch : text) vga.WriteTeletype(static_cast<uint8_t>(ch), 15);
}

// The order matters: the index first, then red, green and blue through the one data port. Each
// channel has 6 bits, so its values run from 0 to 63.
void SetColour(platform::Vga& vga, int index, uint8_t r, uint8_t g, uint8_t b) {
  vga.OutPort(platform::kDacWriteIndexPort, static_cast<uint8_t>(index));
  vga.OutPort(platform::kDacDataPort, r);
  vga.OutPort(platform::kDacDataPort, g);
  vga.OutPort(platform::kDacDataPort, b);
}

class PainterFrames : public ::testing::TestWithParam<ColourDepth> {};

// Frame after frame of changing pixels, colours, console text and terminal
// sizes: after each, the modelled terminal shows exactly the composed picture.
TEST_P(PainterFrames, TerminalShowsEachComposedPicture) {
  // A fixed seed, and mt19937 gives the same numbers everywhere, so a failing frame can be run
  // again.
  std::mt19937 random(1234);
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
  Painter painter(GetParam());
  const int sizes[][2] = {{160, 50}, {81, 31}, {40, 12}};
  // One painter goes through all the sizes while each size has a new, blank model. Resize must
  // therefore make the painter forget what it sent before; otherwise it would leave out cells that
  // the new screen lacks.
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
    TerminalModel terminal(size[0], size[1]);
    painter.Resize(size[0], size[1]);
    for (int frame = 0; frame < 12; ++frame) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      // A few scattered pixels, a run of rows like the fire's, now and then a colour.
      for (int k = 0; k < 200; ++k) vga.Pixels()[random() % platform::kGraphicsBytes] = random() & 0xFF;
      for (int k = 150 * 320; k < 199 * 320; ++k) {
        if (random() % 3 == 0) vga.Pixels()[k] = static_cast<uint8_t>(random() % 8);
      }
      // Frames 1, 5 and 9 change a colour without touching a pixel, so the cells that show it have
      // to be sent again for that reason alone.
      if (frame % 4 == 1) SetColour(vga, static_cast<int>(random() % 256), 63, 20, 0);
      if (frame == 6) {
        vga.SetCursor(2, 5);
        WriteText(vga, "Text over the picture");
      }
      painter.ComposeGraphics(*host::TakeFrame(vga));
      std::string out;
      painter.EmitChanges(out);
      terminal.Apply(out);
      // Stops at the first wrong frame, as each later one builds on the same screen and would fail
      // too.
      ASSERT_TRUE(terminal.Shows(painter.Target()));
    }
    // Composes from the same unchanged screen once more; the difference from what was sent last is
    // then empty.
    painter.ComposeGraphics(*host::TakeFrame(vga));
    std::string again;
    painter.EmitChanges(again);
    EXPECT_EQ(again, "") << "nothing changed, nothing sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, PainterFrames,
                         ::testing::Values(ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16),
                         [](const ::testing::TestParamInfo<ColourDepth>& info) -> std::string {
                           switch (info.param) {
                             case ColourDepth::kTrueColour:
                               return "truecolor";
                             case ColourDepth::k256:
                               return "xterm256";
                             case ColourDepth::k16:
                               return "ansi16";
                           }
                           return "unknown";
                         });

// Moves every absolute cursor position in `out` by (-rows, -columns): what
// a terminal the size of the grid would be sent.
std::string ShiftPositions(const std::string& out, int rows, int columns) {
  // The column may be left out, as in ESC [5H, and then means 1. Relative moves need no change,
  // since a shift of the whole picture leaves distances as they are.
  static const std::regex kPosition("\x1b\\[([0-9]+)(;([0-9]+))?H");
  std::string shifted;
  auto last = out.cbegin();
  for (std::sregex_iterator it(out.begin(), out.end(), kPosition), end; it != end; ++it) {
    const std::smatch& m = *it;
    shifted.append(last, m[0].first);
    int row = std::stoi(m[1]) - rows, column = (m[3].matched ? std::stoi(m[3]) : 1) - columns;
    // A smaller value would mean that the painter moved to a place above or left of its centred
    // grid.
    EXPECT_GE(row, 1);
    EXPECT_GE(column, 1);
    shifted += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    last = m[0].second;
  }
  shifted.append(last, out.cend());
  return shifted;
}

// However large a size the terminal reports, at most 1000 x 500 cells are
// drawn: the graphics mode centred, text at the top left, each exactly.
TEST(PainterBounds, AnyTerminalSizeDrawsABoundedGrid) {
  // Each axis is limited by itself: 65535x12 becomes 1000x12, and 40x65535 becomes 40x500.
  struct Case {
    int columns, rows;
    int grid_columns, grid_rows;
  } cases[] = {
      {65535, 65535, 1000, 500}, {10000, 5000, 1000, 500}, {1001, 501, 1000, 500},
      {65535, 12, 1000, 12},     {40, 65535, 40, 500},     {1000, 500, 1000, 500},
  };
  std::mt19937 random(99);
  platform::Vga graphics;
  graphics.SetMode(platform::kModeGraphics);
  for (uint8_t& p : graphics.Pixels()) p = static_cast<uint8_t>(random());
  // Left in the text mode it starts in, for the second half of each case.
  platform::Vga text;
  WriteText(text, "The closing lines");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
    Painter painter(ColourDepth::k256);
    painter.Resize(c.columns, c.rows);
    // Columns() and Rows() keep the size the terminal reported, which is needed to centre the
    // grid; just the grid is cut down.
    EXPECT_EQ(painter.Columns(), c.columns);
    EXPECT_EQ(painter.Rows(), c.rows);
    ASSERT_EQ(painter.GridColumns(), c.grid_columns);
    ASSERT_EQ(painter.GridRows(), c.grid_rows);
    const PictureRect& picture = painter.Picture();
    EXPECT_LE(picture.x + picture.width, c.grid_columns);
    EXPECT_LE(picture.y + picture.height, c.grid_rows);

    painter.ComposeGraphics(*host::TakeFrame(graphics));
    ASSERT_EQ(painter.Target().size(), static_cast<std::size_t>(c.grid_columns) * c.grid_rows);
    std::string out;
    painter.EmitChanges(out);
    TerminalModel centred(c.grid_columns, c.grid_rows);
    // The model is only as large as the grid, so the margin is taken off first. At 65535x65535 it
    // is (65535 - 500) / 2 = 32517 rows and (65535 - 1000) / 2 = 32267 columns, which turns ESC
    // [32518;32268H into ESC [1;1H.
    centred.Apply(ShiftPositions(out, (c.rows - c.grid_rows) / 2, (c.columns - c.grid_columns) / 2));
    EXPECT_TRUE(centred.Shows(painter.Target()));

    // The size is the same, but the next model is a blank screen, so the painter has to start
    // afresh as well.
    painter.Resize(c.columns, c.rows);
    painter.ComposeText(*host::TakeFrame(text));
    out.clear();
    painter.EmitChanges(out);
    TerminalModel top_left(c.grid_columns, c.grid_rows);
    // No shift here: text starts at the terminal's own top left corner, so its positions must fit
    // the grid as they are.
    top_left.Apply(out);
    EXPECT_TRUE(top_left.Shows(painter.Target()));
  }
}

TEST(TextEncoding, WritesTheCharacterSetsOwnBytesOrAQuestionMark) {
  struct Case {
    // Both spellings of UTF-8 are taken. ANSI_X3.4-1968 is the name the C library on Linux gives
    // plain ASCII. With an unknown set ASCII still passes, and anything else becomes a question
    // mark.
    const char* charset;
    char32_t c;
    std::string bytes;
  } cases[] = {
      {"UTF-8", U'\u2580', "\xE2\x96\x80"}, {"utf8", U'\u00E9', "\xC3\xA9"},
      {"ISO-8859-1", U'\u00E9', "\xE9"},    {"ISO-8859-1", U'\u2500', "?"},
      {"ISO-8859-15", U'\u20AC', "\xA4"},   {"KOI8-R", U'\u2500', "\x80"},
      {"ANSI_X3.4-1968", U'\u00E9', "?"},   {"ANSI_X3.4-1968", U'A', "A"},
      {"no-such-charset", U'\u00E9', "?"},  {"no-such-charset", U'z', "z"},
  };
  for (const Case& c : cases) {
    host::TextEncoding encoding(c.charset);
    std::string out;
    encoding.Append(c.c, out);
    encoding.Append(c.c, out);  // the second time from what the first found
    EXPECT_EQ(out, c.bytes + c.bytes) << c.charset << " U+" << std::hex << int(c.c);
  }
}

// Where the locale's character set is not UTF-8 there are no blocks: each
// picture cell is a space in the colour of the pixel at its middle, and
// nothing outside ASCII is sent for an ASCII text.
TEST(PainterWithoutBlocks, DrawsColouredSpacesOneRowToACell) {
  std::mt19937 random(7);
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
  vga.SetCursor(2, 5);
  WriteText(vga, "Plain text");
  for (ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::k256, ColourDepth::k16}) {
    // Declared before the painter, which is given its address, so that it is destroyed after it.
    host::TextEncoding latin1("ISO-8859-1");
    Painter painter(depth, &latin1);
    painter.Resize(81, 31);
    painter.ComposeGraphics(*host::TakeFrame(vga));
    std::string out;
    painter.EmitChanges(out);
    // The cast is needed because char may be signed, and then no byte would compare as 0x80 or
    // more.
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char b) { return static_cast<uint8_t>(b) >= 0x80; }),
              0);
    TerminalModel terminal(81, 31);
    terminal.Apply(out);
    EXPECT_TRUE(terminal.Shows(painter.Target()));
    const PictureRect& picture = painter.Picture();
    int picture_cells = 0;
    for (int r = picture.y; r < picture.y + picture.height; ++r) {
      for (int c = picture.x; c < picture.x + picture.width; ++c) {
        const Cell& cell = painter.Target()[r * 81 + c];
        // Cells with the console text hold letters and have no pixel to check.
        if (cell.ch != Cell::kHalfBlock) continue;
        ++picture_cells;
        ASSERT_EQ(cell.fg, cell.bg) << "one pixel to a cell, at " << r << "," << c;
        EXPECT_EQ(terminal.At(r, c).ch, U' ');
      }
    }
    // Makes sure the loop really looked at picture cells; if text or blanks had replaced them all,
    // the checks inside would pass without testing anything.
    EXPECT_GT(picture_cells, picture.height * picture.width / 2);
  }
}

TEST(PainterFrames, OneChangedPixelSendsOneCell) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  Painter painter(ColourDepth::kTrueColour);
  painter.Resize(160, 50);
  painter.ComposeGraphics(*host::TakeFrame(vga));
  std::string out;
  // The first picture is sent whole and its bytes are thrown away below; it serves to give the
  // painter a known screen to compare with.
  painter.EmitChanges(out);
  // Pixel (299, 191) shows in column 13 + 124 and half row 95: row 47, its lower half.
  vga.Pixels()[191 * 320 + 299] = 4;  // red, 2Ah 0 0 in the default colours
  // The pixel was chosen to lie at the middle of its half cell: (124 + 0.5) * 320 / 133 is about
  // 299.5, and (95 + 0.5) * 200 / 100 is 191. With 320 pixels across 133 columns, a neighbouring
  // pixel might not show at all.
  painter.ComposeGraphics(*host::TakeFrame(vga));
  out.clear();
  painter.EmitChanges(out);
  // Positions are sent counting from 1, so row 47, column 137 becomes 48;138. The upper pixel is
  // the foreground, still black, and the lower one the background, now red.
  EXPECT_EQ(out, "\x1b[48;138H\x1b[38;2;0;0;0;48;2;170;0;0m\u2580");
}

// With the palette set, frame after frame of changing pixels, colours and
// console text shows exactly the RGB colours the 24-bit painter sends, the
// palette sent whole first, then only the entries that changed; text modes
// keep 24-bit colour, and a forgotten palette is sent whole again.
TEST(PainterPalette, ShowsTheExactColoursThroughThePalette) {
  std::mt19937 random(99);
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
  // The second painter is the reference: it composes the same frames in 24-bit colour, and just
  // its target is used, not its output.
  Painter painter(ColourDepth::kTrueColour, nullptr, true), rgb(ColourDepth::kTrueColour);
  TerminalModel terminal(160, 50);
  painter.Resize(160, 50);
  rgb.Resize(160, 50);
  struct Image {
    int colour;       // a DAC entry changed before it, or -1
    int osc_entries;  // the palette entries it sends
  } frames[] = {{-1, 256}, {-1, 0}, {7, 1}, {200, 1}, {-1, 0}};
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    SCOPED_TRACE(::testing::Message() << "frame " << f);
    for (int k = 0; k < 300; ++k) vga.Pixels()[random() % platform::kGraphicsBytes] = random() & 0xFF;
    if (frames[f].colour >= 0) SetColour(vga, frames[f].colour, 63, static_cast<uint8_t>(f * 9), 1);
    if (f == 3) WriteText(vga, "Text over the picture");
    painter.ComposeGraphics(*host::TakeFrame(vga));
    rgb.ComposeGraphics(*host::TakeFrame(vga));
    std::string out;
    painter.EmitChanges(out);
    const std::size_t osc = out.find("\x1b]4;");
    // Each entry contains one colon, in "rgb:", so the colons up to the end of the OSC string
    // count the entries.
    const int entries =
        osc == std::string::npos
            ? 0
            : static_cast<int>(std::count(out.begin() + static_cast<long>(osc),
                                          out.begin() + static_cast<long>(out.find("\x1b\\", osc)), ':'));
    EXPECT_EQ(entries, frames[f].osc_entries);
    EXPECT_EQ(out.find("38;2;"), std::string::npos) << "no 24-bit colours";
    terminal.Apply(out);
    // Compares with the reference painter's RGB target. The model turns the indexes it was sent
    // into RGB through the palette it was told, so a wrong index and a wrong palette entry both
    // show up here.
    ASSERT_TRUE(terminal.Shows(rgb.Target()));
  }
  EXPECT_TRUE(painter.PaletteSet());

  // The DAC's 6 bits widened to 8 as the frame does: 63 is ff, 1 is 04.
  std::string out;
  painter.ForgetPalette();
  painter.ComposeGraphics(*host::TakeFrame(vga));
  painter.EmitChanges(out);
  // Entry 200 was last set in frame 3 with green 3 * 9 = 27, and 27 widened to 8 bits is 109, or
  // 6d.
  EXPECT_NE(out.find(";200;rgb:ff/6d/04"), std::string::npos) << out.substr(0, 80);
  // Counts colons in the whole output, which works because the text on the screen has none.
  EXPECT_EQ(std::count(out.begin(), out.end(), ':'), 256) << "the whole palette again";

  vga.SetMode(platform::kModeText80);
  WriteText(vga, "Text mode");
  painter.ComposeText(*host::TakeFrame(vga));
  out.clear();
  painter.EmitChanges(out);
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "text modes leave the palette be";
  for (const Cell& cell : painter.Target()) {
    // Rules out indexed colours only; the default colours and RGB both pass.
    for (TermColour c : {cell.fg, cell.bg}) EXPECT_NE(c >> 24, 1u) << "text in palette indexes";
  }
}

// Console text written by the teletype in graphics mode: one line of text per
// teletype row, a wrapped row run on, on a band of colour 0, the glyph pixels
// under it hidden; a glyph drawn over no longer counts.
TEST(PainterText, ShowsConsoleTextAsTextAtItsPlace) {
  struct Case {
    int columns, rows;
    // Text row t of 25 goes to terminal row (t + 0.5) * rows / 25, rounded down. The report begins
    // on text row 1 and, at 54 characters, wraps once, so the prompt is on row 4: in 50 rows that
    // gives 3 and 9, in 24 rows 1 and 4, in 12 rows 0 and 2. The report starts at the picture's
    // left edge, column 13 or 8, except in 40 columns, where it needs the full width and starts at
    // 0.
    int report_row, report_col, prompt_row;
  } cases[] = {{160, 50, 3, 13, 9}, {80, 24, 1, 8, 4}, {40, 12, 0, 0, 2}};
  const std::string report = "File not found in module ZOR      at address 1C5A:0027";
  const std::string prompt = "Hit any key to return to system";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
    platform::Vga vga;
    vga.SetMode(platform::kModeGraphics);
    for (int i = 150 * 320; i < 199 * 320; ++i) vga.Pixels()[i] = 40;  // a band of fire
    WriteText(vga, "\r\n" + report + "\r\n\r\n" + prompt);
    // Glyphs are 8x8 pixels: the 'k' is character 8 of text row 4, so it covers x 64 to 71 and y
    // 32 to 39.
    for (int y = 32; y < 40; ++y) {  // the prompt's 'k' drawn over
      for (int x = 64; x < 72; ++x) vga.Pixels()[y * 320 + x] = 40;
    }
    Painter painter(ColourDepth::k256);
    painter.Resize(c.columns, c.rows);
    painter.ComposeGraphics(*host::TakeFrame(vga));
    const std::vector<Cell>& cells = painter.Target();
    // Reads a stretch of a row back as ASCII, with '?' for anything else, so a picture cell where
    // a letter should be makes the comparison fail. It stops at the right edge rather than run
    // into the next row.
    auto text_at = [&](int row, int col, std::size_t length) {
      std::string s;
      for (std::size_t k = 0; k < length && col + static_cast<int>(k) < c.columns; ++k) {
        char32_t ch = cells[row * c.columns + col + static_cast<int>(k)].ch;
        s += ch < 0x80 ? static_cast<char>(ch) : '?';
      }
      return s;
    };
    std::size_t shown = std::min(report.size(), static_cast<std::size_t>(c.columns));
    EXPECT_EQ(text_at(c.report_row, c.report_col, shown), report.substr(0, shown));
    if (shown < report.size()) {  // no room to run on: the rest on the next line
      EXPECT_EQ(text_at(c.report_row + 1, painter.Picture().x, report.size() - 40), report.substr(40));
    }
    // The place of the 'k' shows a space and the letters around it stay put, so drawing over one
    // glyph does not drop or shift the rest of its line.
    EXPECT_EQ(text_at(c.prompt_row, painter.Picture().x, prompt.size()), "Hit any  ey to return to system");
    const Cell& letter = cells[c.report_row * c.columns + c.report_col];
    EXPECT_EQ(letter.fg, IndexedColour(231));  // colour 15, white
    EXPECT_EQ(letter.bg, IndexedColour(16));   // colour 0, black
    // Apart from the white glyphs, the screen holds just colours 0 and 40, so white in a picture
    // cell can come only from a glyph that was not hidden.
    for (const Cell& cell : cells) {
      if (cell.ch == Cell::kHalfBlock) {
        EXPECT_NE(cell.fg, IndexedColour(231)) << "a glyph's pixels show beside its text";
        EXPECT_NE(cell.bg, IndexedColour(231)) << "a glyph's pixels show beside its text";
      }
    }
  }
}

TEST(PainterText, ScrolledConsoleTextMovesWithItsPixels) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  // Row 24 is the last, so the line feed after the text scrolls the screen up by one.
  vga.SetCursor(24, 0);
  WriteText(vga, "Bottom line\r\n");  // the screen scrolls: the text is on row 23 now
  Painter painter(ColourDepth::kTrueColour);
  painter.Resize(160, 50);
  painter.ComposeGraphics(*host::TakeFrame(vga));
  std::u32string row47, row49;
  // The picture starts at column 13 and the text has 11 letters. Text row 23 lies at (23 + 0.5) *
  // 2 = 47, and row 24, where it was written, at 49.
  for (int c = 13; c < 24; ++c) {
    row47 += painter.Target()[47 * 160 + c].ch;
    row49 += painter.Target()[49 * 160 + c].ch;
  }
  EXPECT_EQ(row47, U"Bottom line");
  // The old place must be picture again: a record of the text that did not scroll with the pixels
  // would still show it here.
  EXPECT_EQ(row49, std::u32string(11, Cell::kHalfBlock));
}

TEST(PainterText, TextModeCellsKeepTheirColours) {
  platform::Vga vga;  // 80x25 colour text
  vga.WriteCell(0, 0, 'z', 0x07);
  vga.WriteCell(0, 1, 0xB0, 0x1E);  // light shade, yellow on blue
  Painter painter(ColourDepth::k16);
  painter.Resize(100, 30);
  painter.ComposeText(*host::TakeFrame(vga));
  const std::vector<Cell>& cells = painter.Target();
  // Attribute 07, the usual grey on black, is left to the terminal's own default colours.
  EXPECT_EQ(cells[0], (Cell{U'z', host::kDefaultColour, host::kDefaultColour}));
  // Attribute 1E is background 1 and foreground 14. The PC has blue in the lowest bit and ANSI has
  // red there, so blue 1 becomes 4 and yellow 14 becomes 11.
  EXPECT_EQ(cells[1], (Cell{U'\u2591', IndexedColour(11), IndexedColour(4)}));
  EXPECT_EQ(cells[80], Cell{}) << "beyond the 80 columns the terminal stays blank";
}

// With 16 colours, shades between two ANSI colours are dithered: over each
// 4x4 block of half pixels at most two colours, whose mix is nearer the
// shade than any one colour is.
TEST(PainterDither, SixteenColoursBlendTheTwoNearest) {
  // A squared distance that weighs green most and red least. It takes doubles for the first colour
  // because a blend's average need not be whole.
  auto distance = [](double r, double g, double b, host::Rgb8 c) {
    return 2 * (r - c.r) * (r - c.r) + 4 * (g - c.g) * (g - c.g) + 3 * (b - c.b) * (b - c.b);
  };
  struct Case {
    host::Rgb8 colour;
    int distinct;  // colours in the pattern
  } cases[] = {
      {{0, 0, 0}, 1},      {{170, 0, 0}, 1},   {{255, 255, 85}, 1},  // ANSI colours stay flat
      {{85, 0, 0}, 2},     {{255, 128, 0}, 2}, {{220, 40, 0}, 2},    // fire shades between two
      {{255, 200, 60}, 2}, {{40, 20, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b});
    const std::array<TermColour, 16> pattern = host::DitheredColours(c.colour);
    std::set<TermColour> used(pattern.begin(), pattern.end());
    EXPECT_EQ(static_cast<int>(used.size()), c.distinct);
    double r = 0, g = 0, b = 0;
    // Averages the 16 entries as the eye would blend them: eight of 170 and eight of 0 give 85.
    for (TermColour t : pattern) {
      ASSERT_EQ(t >> 24, 1u) << "an ANSI colour";
      const Rgb a = Ansi16(static_cast<int>(t & 0xFF));
      r += a.r / 16.0;
      g += a.g / 16.0;
      b += a.b / 16.0;
    }
    const TermColour flat = host::NearestColour(c.colour, ColourDepth::k16);
    const Rgb f = Ansi16(static_cast<int>(flat & 0xFF));
    const double flat_distance = distance(f.r, f.g, f.b, c.colour);
    if (c.distinct == 1) {
      EXPECT_EQ(*used.begin(), flat);
    } else {
      // The distances are squared. For 85,0,0 both black and red are 2 * 85 * 85 = 14450 away, so
      // the blend has to come below 7225.
      EXPECT_LT(distance(r, g, b, c.colour), flat_distance / 2)
          << "the blend is not much nearer than one colour";
    }
  }

  // The painter lays the pattern over the picture by place: a screen of one
  // shade shows both colours, each 4x4 block of half pixels alike.
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  SetColour(vga, 7, 55, 20, 0);  // 220, 81, 0: between red and light red
  for (uint8_t& p : vga.Pixels()) p = 7;
  Painter painter(ColourDepth::k16);
  painter.Resize(160, 50);
  painter.ComposeGraphics(*host::TakeFrame(vga));
  const PictureRect& place = painter.Picture();
  const std::array<TermColour, 16> want = host::DitheredColours({220, 81, 0});
  for (int row = 0; row < place.height; ++row) {
    for (int column = 0; column < place.width; ++column) {
      const Cell& cell = painter.Target()[(place.y + row) * 160 + place.x + column];
      // The pattern has four rows of four, and a cell covers half rows 2 * row and 2 * row + 1.
      // Row 3, column 5 takes entry 2 * 4 + 1 = 9 above and 3 * 4 + 1 = 13 below. Places count
      // from the picture's corner, not the screen's, which matters as the picture starts at column
      // 13.
      ASSERT_EQ(cell.fg, want[(2 * row % 4) * 4 + column % 4]) << "row " << row << " column " << column;
      ASSERT_EQ(cell.bg, want[(2 * row % 4 + 1) * 4 + column % 4]) << "row " << row << " column " << column;
    }
  }
}

}  // namespace
}  // namespace zor
