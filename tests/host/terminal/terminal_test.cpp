// The terminal host: its key decoding, colours and layout, the bytes it
// sends checked against a small terminal model, and whole runs of build/zor
// in real terminal sessions under tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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
using testing::Capture;
using testing::FieryCells;
using testing::PaletteOf;
using testing::ParseCapture;
using testing::Rgb;
using testing::SentPalette;
using testing::ShownCell;
using testing::Xterm;

std::vector<KeyPress> Drain(platform::KeyboardBuffer& keys) {
  std::vector<KeyPress> out;
  while (auto key = keys.Pop()) out.push_back(*key);
  return out;
}

// ---------------------------------------------------------------- keys

struct KeyCase {
  const char* name;
  std::string_view bytes;
  std::vector<KeyPress> keys;
  int speed_steps = 0;  // Ctrl+F12 less Ctrl+F11, which go to the PC, not the keyboard
  int pauses = 0;       // Ctrl+F10, the pause key, which goes to the PC too
  int records = 0;      // Ctrl+Alt+F5 and Ctrl+Shift+F5, the recording key, the same
  friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesThePcKeyboardsPairs) {
  const KeyCase& c = GetParam();
  KeyDecoder decoder;
  platform::KeyboardBuffer keys;
  std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  decoder.Feed(bytes, 1.0, keys);
  decoder.Expire(1.0 + KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_EQ(Drain(keys), c.keys);
  EXPECT_EQ(decoder.TakeSpeedSteps(), c.speed_steps);
  EXPECT_EQ(decoder.TakeSpeedSteps(), 0);
  EXPECT_EQ(decoder.TakePauses(), c.pauses);
  EXPECT_EQ(decoder.TakePauses(), 0);
  EXPECT_EQ(decoder.TakeRecordKeys(), c.records);
}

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

TEST(KeyDecoderTiming, EscIsAloneOnlyWhenNothingFollowsInTime) {
  KeyDecoder decoder;
  platform::KeyboardBuffer keys;
  const uint8_t esc[] = {0x1b}, rest[] = {'[', 'A'};
  // The rest of a sequence in a later read, in time: one arrow key.
  decoder.Feed(esc, 5.0, keys);
  decoder.Expire(5.0 + KeyDecoder::kLoneEscSeconds / 2, keys);
  EXPECT_FALSE(keys.HasKey());
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed(rest, 5.0 + KeyDecoder::kLoneEscSeconds / 2, keys);
  EXPECT_EQ(Drain(keys), (std::vector<KeyPress>{{0, 0x48}}));
  // Too late: Esc, then the bytes as typed.
  decoder.Feed(esc, 6.0, keys);
  decoder.Feed(rest, 6.0 + 2 * KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_EQ(Drain(keys), (std::vector<KeyPress>{{27, 0x01}, {'[', 0x1A}, {'A', 0x1E}}));
  EXPECT_FALSE(decoder.Holding());
}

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
  decoder.Feed(rest, 6.0 + 2 * KeyDecoder::kLoneEscSeconds, keys);
  EXPECT_FALSE(keys.HasKey());
  EXPECT_FALSE(decoder.Holding());
}

// ---------------------------------------------------------------- colours and layout

TEST(ColourDepth, FollowsTermAndColorterm) {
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
  struct Shown {
    char32_t ch = U' ';
    TermColour fg = host::kDefaultColour, bg = host::kDefaultColour;
  };

  TerminalModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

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
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      char32_t cp = b;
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
    std::stringstream in{std::string(body.substr(2))};
    std::string index, colour;
    while (std::getline(in, index, ';') && std::getline(in, colour, ';')) {
      unsigned r = 0, g = 0, b = 0;
      ASSERT_EQ(std::sscanf(colour.c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b), 3) << colour;
      ASSERT_EQ(colour.size(), 12u) << "two hex digits a channel: " << colour;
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
    auto param = [&](std::size_t k, int otherwise) { return k < p.size() && p[k] != 0 ? p[k] : otherwise; };
    switch (final_byte) {
      case 'H':
        row_ = param(0, 1) - 1;
        col_ = param(1, 1) - 1;
        pending_wrap_ = false;
        break;
      case 'C':
        col_ = std::min(col_ + param(0, 1), columns_ - 1);
        pending_wrap_ = false;
        break;
      case 'J':
        for (Shown& s : cells_) s = Shown{U' ', host::kDefaultColour, bg_};
        break;
      case 'm':
        Sgr(p);
        break;
      default:
        ADD_FAILURE() << "unexpected control " << final_byte;
    }
  }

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
        fg_ = IndexedColour(v >= 90 ? v - 90 + 8 : v - 30);
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        bg_ = IndexedColour(v >= 100 ? v - 100 + 8 : v - 40);
      } else if (v == 38 || v == 48) {
        TermColour c = p[k + 1] == 5
                           ? IndexedColour(p[k + 2])
                           : RgbColour({static_cast<uint8_t>(p[k + 2]), static_cast<uint8_t>(p[k + 3]),
                                        static_cast<uint8_t>(p[k + 4])});
        k += p[k + 1] == 5 ? 2 : 4;
        (v == 38 ? fg_ : bg_) = c;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  void Put(char32_t cp) {
    if (pending_wrap_) {
      col_ = 0;
      ++row_;
      pending_wrap_ = false;
    }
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
  std::vector<Shown> cells_;
  int row_ = 0, col_ = 0;
  bool pending_wrap_ = false;
  TermColour fg_ = host::kDefaultColour, bg_ = host::kDefaultColour;
  std::array<std::optional<host::Rgb8>, 256> palette_;
};

void WriteText(platform::Vga& vga, std::string_view text) {
  for (char ch : text) vga.WriteTeletype(static_cast<uint8_t>(ch), 15);
}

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
  std::mt19937 random(1234);
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  for (uint8_t& p : vga.Pixels()) p = static_cast<uint8_t>(random());
  Painter painter(GetParam());
  const int sizes[][2] = {{160, 50}, {81, 31}, {40, 12}};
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
      if (frame % 4 == 1) SetColour(vga, static_cast<int>(random() % 256), 63, 20, 0);
      if (frame == 6) {
        vga.SetCursor(2, 5);
        WriteText(vga, "Text over the picture");
      }
      painter.ComposeGraphics(vga);
      std::string out;
      painter.EmitChanges(out);
      terminal.Apply(out);
      ASSERT_TRUE(terminal.Shows(painter.Target()));
    }
    painter.ComposeGraphics(vga);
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
  static const std::regex kPosition("\x1b\\[([0-9]+)(;([0-9]+))?H");
  std::string shifted;
  auto last = out.cbegin();
  for (std::sregex_iterator it(out.begin(), out.end(), kPosition), end; it != end; ++it) {
    const std::smatch& m = *it;
    shifted.append(last, m[0].first);
    int row = std::stoi(m[1]) - rows, column = (m[3].matched ? std::stoi(m[3]) : 1) - columns;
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
  platform::Vga text;
  WriteText(text, "The closing lines");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
    Painter painter(ColourDepth::k256);
    painter.Resize(c.columns, c.rows);
    EXPECT_EQ(painter.Columns(), c.columns);
    EXPECT_EQ(painter.Rows(), c.rows);
    ASSERT_EQ(painter.GridColumns(), c.grid_columns);
    ASSERT_EQ(painter.GridRows(), c.grid_rows);
    const PictureRect& picture = painter.Picture();
    EXPECT_LE(picture.x + picture.width, c.grid_columns);
    EXPECT_LE(picture.y + picture.height, c.grid_rows);

    painter.ComposeGraphics(graphics);
    ASSERT_EQ(painter.Target().size(), static_cast<std::size_t>(c.grid_columns) * c.grid_rows);
    std::string out;
    painter.EmitChanges(out);
    TerminalModel centred(c.grid_columns, c.grid_rows);
    centred.Apply(ShiftPositions(out, (c.rows - c.grid_rows) / 2, (c.columns - c.grid_columns) / 2));
    EXPECT_TRUE(centred.Shows(painter.Target()));

    painter.Resize(c.columns, c.rows);
    painter.ComposeText(text);
    out.clear();
    painter.EmitChanges(out);
    TerminalModel top_left(c.grid_columns, c.grid_rows);
    top_left.Apply(out);
    EXPECT_TRUE(top_left.Shows(painter.Target()));
  }
}

TEST(TextEncoding, WritesTheCharacterSetsOwnBytesOrAQuestionMark) {
  struct Case {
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
    host::TextEncoding latin1("ISO-8859-1");
    Painter painter(depth, &latin1);
    painter.Resize(81, 31);
    painter.ComposeGraphics(vga);
    std::string out;
    painter.EmitChanges(out);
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
        if (cell.ch != Cell::kHalfBlock) continue;
        ++picture_cells;
        ASSERT_EQ(cell.fg, cell.bg) << "one pixel to a cell, at " << r << "," << c;
        EXPECT_EQ(terminal.At(r, c).ch, U' ');
      }
    }
    EXPECT_GT(picture_cells, picture.height * picture.width / 2);
  }
}

TEST(PainterFrames, OneChangedPixelSendsOneCell) {
  platform::Vga vga;
  vga.SetMode(platform::kModeGraphics);
  Painter painter(ColourDepth::kTrueColour);
  painter.Resize(160, 50);
  painter.ComposeGraphics(vga);
  std::string out;
  painter.EmitChanges(out);
  // Pixel (299, 191) shows in column 13 + 124 and half row 95: row 47, its lower half.
  vga.Pixels()[191 * 320 + 299] = 4;  // red, 2Ah 0 0 in the default colours
  painter.ComposeGraphics(vga);
  out.clear();
  painter.EmitChanges(out);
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
  Painter painter(ColourDepth::kTrueColour, nullptr, true), rgb(ColourDepth::kTrueColour);
  TerminalModel terminal(160, 50);
  painter.Resize(160, 50);
  rgb.Resize(160, 50);
  struct Frame {
    int colour;       // a DAC entry changed before it, or -1
    int osc_entries;  // the palette entries it sends
  } frames[] = {{-1, 256}, {-1, 0}, {7, 1}, {200, 1}, {-1, 0}};
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    SCOPED_TRACE(::testing::Message() << "frame " << f);
    for (int k = 0; k < 300; ++k) vga.Pixels()[random() % platform::kGraphicsBytes] = random() & 0xFF;
    if (frames[f].colour >= 0) SetColour(vga, frames[f].colour, 63, static_cast<uint8_t>(f * 9), 1);
    if (f == 3) WriteText(vga, "Text over the picture");
    painter.ComposeGraphics(vga);
    rgb.ComposeGraphics(vga);
    std::string out;
    painter.EmitChanges(out);
    const std::size_t osc = out.find("\x1b]4;");
    const int entries =
        osc == std::string::npos
            ? 0
            : static_cast<int>(std::count(out.begin() + static_cast<long>(osc),
                                          out.begin() + static_cast<long>(out.find("\x1b\\", osc)), ':'));
    EXPECT_EQ(entries, frames[f].osc_entries);
    EXPECT_EQ(out.find("38;2;"), std::string::npos) << "no 24-bit colours";
    terminal.Apply(out);
    ASSERT_TRUE(terminal.Shows(rgb.Target()));
  }
  EXPECT_TRUE(painter.PaletteSet());

  // The DAC's 6 bits widened to 8 as the frame does: 63 is ff, 1 is 04.
  std::string out;
  painter.ForgetPalette();
  painter.ComposeGraphics(vga);
  painter.EmitChanges(out);
  EXPECT_NE(out.find(";200;rgb:ff/6d/04"), std::string::npos) << out.substr(0, 80);
  EXPECT_EQ(std::count(out.begin(), out.end(), ':'), 256) << "the whole palette again";

  vga.SetMode(platform::kModeText80);
  WriteText(vga, "Text mode");
  painter.ComposeText(vga);
  out.clear();
  painter.EmitChanges(out);
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "text modes leave the palette be";
  for (const Cell& cell : painter.Target()) {
    for (TermColour c : {cell.fg, cell.bg}) EXPECT_NE(c >> 24, 1u) << "text in palette indexes";
  }
}

// Console text written by the teletype in graphics mode: one line of text per
// teletype row, a wrapped row run on, on a band of colour 0, the glyph pixels
// under it hidden; a glyph drawn over no longer counts.
TEST(PainterText, ShowsConsoleTextAsTextAtItsPlace) {
  struct Case {
    int columns, rows;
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
    for (int y = 32; y < 40; ++y) {  // the prompt's 'k' drawn over
      for (int x = 64; x < 72; ++x) vga.Pixels()[y * 320 + x] = 40;
    }
    Painter painter(ColourDepth::k256);
    painter.Resize(c.columns, c.rows);
    painter.ComposeGraphics(vga);
    const std::vector<Cell>& cells = painter.Target();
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
    EXPECT_EQ(text_at(c.prompt_row, painter.Picture().x, prompt.size()), "Hit any  ey to return to system");
    const Cell& letter = cells[c.report_row * c.columns + c.report_col];
    EXPECT_EQ(letter.fg, IndexedColour(231));  // colour 15, white
    EXPECT_EQ(letter.bg, IndexedColour(16));   // colour 0, black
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
  vga.SetCursor(24, 0);
  WriteText(vga, "Bottom line\r\n");  // the screen scrolls: the text is on row 23 now
  Painter painter(ColourDepth::kTrueColour);
  painter.Resize(160, 50);
  painter.ComposeGraphics(vga);
  std::u32string row47, row49;
  for (int c = 13; c < 24; ++c) {
    row47 += painter.Target()[47 * 160 + c].ch;
    row49 += painter.Target()[49 * 160 + c].ch;
  }
  EXPECT_EQ(row47, U"Bottom line");
  EXPECT_EQ(row49, std::u32string(11, Cell::kHalfBlock));
}

TEST(PainterText, TextModeCellsKeepTheirColours) {
  platform::Vga vga;  // 80x25 colour text
  vga.WriteCell(0, 0, 'z', 0x07);
  vga.WriteCell(0, 1, 0xB0, 0x1E);  // light shade, yellow on blue
  Painter painter(ColourDepth::k16);
  painter.Resize(100, 30);
  painter.ComposeText(vga);
  const std::vector<Cell>& cells = painter.Target();
  EXPECT_EQ(cells[0], (Cell{U'z', host::kDefaultColour, host::kDefaultColour}));
  EXPECT_EQ(cells[1], (Cell{U'\u2591', IndexedColour(11), IndexedColour(4)}));
  EXPECT_EQ(cells[80], Cell{}) << "beyond the 80 columns the terminal stays blank";
}

// ---------------------------------------------------------------- real terminal sessions

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `condition` every 50 ms; by default for long enough on a loaded
// two-core machine.
bool WaitFor(const std::function<bool()>& condition, double seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// With 16 colours, shades between two ANSI colours are dithered: over each
// 4x4 block of half pixels at most two colours, whose mix is nearer the
// shade than any one colour is.
TEST(PainterDither, SixteenColoursBlendTheTwoNearest) {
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
  painter.ComposeGraphics(vga);
  const PictureRect& place = painter.Picture();
  const std::array<TermColour, 16> want = host::DitheredColours({220, 81, 0});
  for (int row = 0; row < place.height; ++row) {
    for (int column = 0; column < place.width; ++column) {
      const Cell& cell = painter.Target()[(place.y + row) * 160 + place.x + column];
      ASSERT_EQ(cell.fg, want[(2 * row % 4) * 4 + column % 4]) << "row " << row << " column " << column;
      ASSERT_EQ(cell.bg, want[(2 * row % 4 + 1) * 4 + column % 4]) << "row " << row << " column " << column;
    }
  }
}

bool HaveTmux() { return testing::RunProgram({"tmux", "-V"}, {}, "/", "").exit_code == 0; }

#define REQUIRE_TMUX()                                                                       \
  do {                                                                                       \
    if (!HaveTmux()) {                                                                       \
      if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") {        \
        FAIL() << "tmux is needed for the terminal sessions (tools/packages/terminal.list)"; \
      }                                                                                      \
      GTEST_SKIP() << "tmux is not installed";                                               \
    }                                                                                        \
  } while (0)

// One tmux server of its own with one pane that runs build/zor through a
// shell script: `stty -g` before and after, the exit status, then a file
// that says it is over, and the pane stays as the run left it.
class TerminalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "zor-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    dir_ = fs::temp_directory_path() / name_;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir_ / "zor.pal");
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n"
                                         "set -g default-terminal tmux-256color\n"
                                         "set -g history-limit 0\n";
  }

  void TearDown() override {
    if (started_) Tmux({"kill-server"});
    fs::remove_all(dir_);
  }

  // Starts the session: a pane of `columns` x `rows` with these variables
  // set for the demo ("NAME=value"; "NAME=" unsets).
  // With `feeder`, a shell command, standard input is a pipe from it; with
  // `input_file`, that file.
  void Start(int columns, int rows, const std::vector<std::string>& env, const std::string& feeder = "",
             const std::string& input_file = "") {
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "echo " << kMarker << "\n"
           << "stty -g > before\n"
           << "unset ZOR_RECORD COLORTERM LC_ALL LC_CTYPE\n"
           << "export LANG=C.UTF-8\n"
           << "export ZOR_VIDEO=terminal\n";
    for (const std::string& e : env) {
      std::size_t eq = e.find('=');
      if (eq + 1 == e.size()) {
        script << "unset " << e.substr(0, eq) << "\n";
      } else {
        script << "export " << e.substr(0, eq) << "='" << e.substr(eq + 1) << "'\n";
      }
    }
    script << setup_ << "\n";
    // A job shell that sees its job end by Ctrl+C would end its script
    // too, unless it traps the signal (its jobs still get the default).
    if (job_control_) script << "set -m\ntrap : INT\n";
    script << (feeder.empty() ? "" : feeder + " | ") << "sh -c 'echo $$ > pid; exec \"$@\"' zor "
           << run_under_ << " '" << ZOR_BINARY << "'" << (input_file.empty() ? "" : " < " + input_file)
           << "\n"
           << "echo $? > status\n";
    if (job_control_) {
      // A stopped run waits for the test's word, then goes on in the
      // foreground, as fg at a prompt does.
      // On the word "bg" it goes on in the background first.
      script << "while jobs %1 > /dev/null 2>&1; do\n"
             << "  touch stopped; while [ ! -e go ] && [ ! -e bg ]; do sleep 0.05; done; rm -f stopped\n"
             << "  if [ -e bg ]; then rm -f bg; bg %1 > /dev/null\n"
             << "    until jobs %1 > jobs 2>&1; grep -q Stopped jobs; do sleep 0.05; done\n"
             << "    touch in_background; continue\n"
             << "  fi\n"
             << "  rm -f go; fg %1 > /dev/null; echo $? > status\n"
             << "done\n";
    }
    script << "stty -g > after\n"
           << "touch done\n"
           << "exec sleep 1000\n";
    script.close();
    started_ = true;
    std::vector<std::string> command = {
        "tmux", "-L", name_, "-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-x",
        std::to_string(columns), "-y", std::to_string(rows),
        // tmux may hand its panes SIGTTIN and SIGTTOU ignored; a job shell
        // passes that on, so they are put back to their defaults first.
        (job_control_ ? "env --default-signal bash " : "sh ") + (dir_ / "run.sh").string()};
    // In the same command, so that nothing the pane writes goes unrecorded.
    if (record_output_) command.insert(command.end(), {";", "pipe-pane", "-o", "cat > sent"});
    testing::ProcessResult r = testing::RunProgram(command, TmuxEnvironment(), dir_.string(), "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "pid") && !ReadFile(dir_ / "pid").empty(); }));
  }

  // The server's socket in the test's directory, which goes with it.
  std::vector<std::string> TmuxEnvironment() const { return {"TMUX=", "TMUX_TMPDIR=" + dir_.string()}; }
  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", name_});
    return testing::RunProgram(args, TmuxEnvironment(), dir_.string(), "").out;
  }
  std::string Pane(bool escapes) {
    return escapes ? Tmux({"capture-pane", "-p", "-e"}) : Tmux({"capture-pane", "-p", "-J"});
  }
  std::vector<std::string> PaneLines() {
    std::vector<std::string> lines;
    std::stringstream s(Pane(false));
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
  }
  std::string Display(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", format});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The pane's terminal settings as `stty -g` gives them.
  std::string PaneSettings() {
    return testing::RunProgram({"stty", "-g", "-F", Display("#{pane_tty}")}, {}, "/", "").out;
  }
  bool Over() const { return fs::exists(dir_ / "done"); }
  bool WaitOver() {
    return WaitFor([&] { return Over(); });
  }
  int DemoPid() { return std::atoi(ReadFile(dir_ / "pid").c_str()); }
  std::string Status() {
    std::string s = ReadFile(dir_ / "status");
    return s.substr(0, s.find('\n'));
  }

  // The terminal as the shell had it: settings, main screen, cursor shown.
  // Esc ends the run, and the program exits 0.
  void EndWithEscape() {
    Tmux({"send-keys", "Escape"});
    ASSERT_TRUE(WaitOver()) << Pane(false);
    EXPECT_EQ(Status(), "0");
  }

  // After a stop, the run has the terminal again: the raw settings it had,
  // the alternate screen and no cursor.
  void ExpectTerminalTakenBack(const std::string& raw) {
    EXPECT_TRUE(WaitFor([&] { return PaneSettings() == raw; })) << "raw input again";
    EXPECT_TRUE(WaitFor([&] { return Display("#{alternate_on} #{cursor_flag}") == "1 0"; }));
  }

  // The closing lines on the main screen below what the shell showed (its
  // marker first), the cursor on the line after them; the row of the first.
  int ExpectClosingLinesBelowTheShells() {
    const std::vector<std::string> lines = PaneLines();
    const auto credit = std::find(lines.begin(), lines.end(), kCreditLine);
    EXPECT_FALSE(lines.empty() || lines[0] != kMarker) << Pane(false);
    EXPECT_TRUE(credit != lines.end() && lines.end() - credit >= 3) << Pane(false);
    if (credit == lines.end() || lines.end() - credit < 3) return -1;
    EXPECT_EQ(credit[1], "");
    EXPECT_EQ(credit[2], kUrlLine);
    const int row = static_cast<int>(credit - lines.begin());
    EXPECT_EQ(Display("#{cursor_y} #{cursor_x}"), std::to_string(row + 3) + " 0")
        << "the shell's prompt comes below them";
    return row;
  }

  void ExpectTerminalPutBack() {
    EXPECT_EQ(ReadFile(dir_ / "after"), ReadFile(dir_ / "before")) << "stty -g after the run";
    EXPECT_FALSE(ReadFile(dir_ / "before").empty());
    EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor shown";
  }

  bool WaitForFire(int columns, int rows, Capture* capture = nullptr) {
    PictureRect rect = host::FitPicture(columns, rows);
    return WaitFor([&] {
      Capture c = ParseCapture(Pane(true), PaletteOf(ReadFile(dir_ / "sent")));
      int band_top = rect.y + rect.height * 3 / 4;
      bool fire = FieryCells(c, band_top, rect.y + rect.height - 1) > rect.width;
      if (capture) *capture = c;
      return fire;
    });
  }

  static constexpr char kMarker[] = "zor-test-shell-was-here";
  // Set before Start: the demo runs as a job of a shell with job control,
  // in a process group of its own, so that it can be stopped.
  bool job_control_ = false;
  // Set before Start: a shell line run just before the demo.
  std::string setup_;
  // Set before Start: a command the demo is run under (its words, each
  // quoted for the shell), such as the clock holder.
  std::string run_under_;
  // Set before Start: every byte the pane is sent goes to the file "sent"
  // (the palette colours it was given, for reading its colours).
  bool record_output_ = true;
  std::string name_;
  fs::path dir_;
  bool started_ = false;
};

struct DepthCase {
  const char* name;
  std::vector<std::string> env;
  bool rgb, indexed256;
  friend void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalDepth : public TerminalSession, public ::testing::WithParamInterface<DepthCase> {};

// The whole run: fire in the bottom band in the terminal's colours, keys
// other than Esc without effect (the signal keys are the terminal's: see
// TerminalSignal), then the closing lines on the main screen.
TEST_P(TerminalDepth, FireUntilEscThenTheClosingLines) {
  REQUIRE_TMUX();
  const DepthCase& depth = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, depth.env));
  Capture fire;
  ASSERT_TRUE(WaitForFire(160, 50, &fire)) << Pane(true);
  EXPECT_EQ(fire.rgb, depth.rgb);
  EXPECT_EQ(fire.indexed256, depth.indexed256);
  EXPECT_EQ(FieryCells(fire, 0, 30), 0) << "flames only in the bottom band";
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "1 0") << "alternate screen, cursor hidden";

  std::string before_keys = Pane(true);
  Tmux({"send-keys", "Up"});
  Tmux({"send-keys", "F5"});
  EXPECT_TRUE(WaitFor([&] { return Pane(true) != before_keys; })) << "the fire goes on";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Over()) << "a key other than Esc ended the run";
  ASSERT_TRUE(WaitForFire(160, 50));

  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  EXPECT_EQ(ExpectClosingLinesBelowTheShells(), 1) << "on the line after the shell's";
  ExpectTerminalPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalDepth,
    ::testing::Values(DepthCase{"truecolor", {"TERM=tmux-256color", "COLORTERM=truecolor"}, true, true},
                      DepthCase{"xterm256", {"TERM=tmux-256color"}, false, true},
                      DepthCase{"ansi16", {"TERM=screen"}, false, false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// Ctrl+F11 and Ctrl+F12 as the terminal sends them step the PC's speed,
// which the title shows; they never end the run, and the terminal gets its
// own title back at the end.
TEST_F(TerminalSession, SpeedKeysStepTheSpeedInTheTitle) {
  REQUIRE_TMUX();
  setup_ = "printf '\\033]2;the shell title\\007'";
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  const struct {
    std::vector<std::string> keys;
    const char* title;
  } steps[] = {
      {{"C-F12"}, "zor \u2013 140 frames/s \u2013 Esc ends"},
      {{"C-F11", "C-F11", "C-F11"}, "zor \u2013 20 frames/s \u2013 Esc ends"},
  };
  for (const auto& step : steps) {
    for (const std::string& key : step.keys) Tmux({"send-keys", key});
    EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == step.title; }))
        << "\"" << Display("#{pane_title}") << "\", not \"" << step.title << "\"";
  }
  EXPECT_FALSE(Over()) << "a speed key ended the run";
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  EXPECT_EQ(Display("#{pane_title}"), "the shell title");
  ExpectTerminalPutBack();
}

// Ctrl+F10, the pause key terminals send, holds the PC: the title says so
// and the pane stays as it is; Ctrl+F10 again and the fire goes on.
TEST_F(TerminalSession, PauseKeyHoldsTheFireUntilPressedAgain) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(120, 40, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(120, 40)) << Pane(true);
  Tmux({"send-keys", "C-F10"});
  ASSERT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 paused \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  // The frame under way as the key came may still be on its way to the
  // pane: the picture held is the one that has stood for half a second.
  std::string held = Pane(true);
  auto still_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] {
    const auto now = std::chrono::steady_clock::now();
    if (std::string next = Pane(true); next != held) {
      held = std::move(next);
      still_since = now;
    }
    return now - still_since >= std::chrono::milliseconds(500);
  })) << "the pane never stood still after Ctrl+F10";
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until)
    ASSERT_TRUE(Pane(true) == held) << "the fire moved while paused";
  Tmux({"send-keys", "C-F10"});
  EXPECT_TRUE(WaitFor([&] { return Pane(true) != held; })) << "the fire did not go on after Ctrl+F10";
  EXPECT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 70 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
}

// At one frame in 100 s the PC is waiting when the keys come: Ctrl+F12 up
// to 70 frames a second acts at once, on that wait, and the Esc after it
// reaches the demo at its next key poll, a frame later, not 100 s later.
TEST_F(TerminalSession, SpeedKeysActOnTheWaitUnderway) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor", "ZOR_FPS=0.01"}));
  ASSERT_TRUE(WaitFor([&] { return Display("#{pane_title}") == "zor \u2013 0.01 frames/s \u2013 Esc ends"; }))
      << Display("#{pane_title}");
  for (int step = 0; step < 7; ++step) Tmux({"send-keys", "C-F12"});
  Tmux({"send-keys", "Escape"});
  // A frame at 70 frames a second, with room for a busy machine.
  EXPECT_TRUE(WaitFor([&] { return Over(); }, 30)) << Display("#{pane_title}");
  EXPECT_EQ(Status(), "0");
  ExpectClosingLinesBelowTheShells();
}

TEST_F(TerminalSession, RedrawsAtTheNewSize) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50));
  Tmux({"resize-window", "-x", "100", "-y", "30"});
  PictureRect rect = host::FitPicture(100, 30);
  EXPECT_TRUE(WaitFor([&] {
    Capture c = ParseCapture(Pane(true), PaletteOf(ReadFile(dir_ / "sent")));
    return c.rows.size() == 30 && FieryCells(c, 24, 29, rect.x, rect.x + rect.width - 1) > 60 &&
           FieryCells(c, 0, 29, rect.x + rect.width, 99) == 0 && FieryCells(c, 0, 20) == 0;
  })) << Pane(true);
  Tmux({"send-keys", "Escape"});
  ASSERT_TRUE(WaitOver());
  ExpectTerminalPutBack();
}

// Keys from redirected standard input: the terminal shows the run all the
// same, and the end leaves the closing lines and the terminal as it was.
TEST_F(TerminalSession, ShowsARunWithKeysFromStandardInput) {
  REQUIRE_TMUX();
  // Keys as fast as the run takes them, flat out, until the test says stop, then Esc.
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"ZOR_FPS=max"},
                                "{ while [ ! -e stop ]; do head -c 4096 /dev/zero; done; printf '\\033'; }"));
  EXPECT_TRUE(WaitForFire(160, 50)) << Pane(true);
  EXPECT_FALSE(Over());
  std::ofstream(dir_ / "stop");
  ASSERT_TRUE(WaitFor([&] { return Over(); }, 60)) << Pane(false);
  EXPECT_EQ(Status(), "0");
  EXPECT_EQ(ExpectClosingLinesBelowTheShells(), 1);
  ExpectTerminalPutBack();
}

// Started with /dev/null as its input, as a menu or a service would start
// it, the demo takes its keys from the terminal and runs until Esc.
TEST_F(TerminalSession, InputFromDevNullLeavesTheKeyboardInCharge) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}, "", "/dev/null"));
  EXPECT_TRUE(WaitForFire(160, 50)) << Pane(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Over()) << "the end of /dev/null ended the run";
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
}

// The state letter of process `pid` ('T' when stopped), or 0 once it is gone.
char ProcessState(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

struct SignalCase {
  const char* name;
  int signal;
  // The tmux name of the key that sends it from the terminal (the run is
  // then a job of its own, as a shell starts it); null: sent with kill.
  const char* key = nullptr;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

std::string SignalCaseName(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

class TerminalSignal : public TerminalSession, public ::testing::WithParamInterface<SignalCase> {};

// Ended by a signal mid-run: the terminal is put back and the process ends
// as the signal ends it. (SIGPIPE is ignored while the demo runs.) The
// signal keys of the terminal end it as the signals do.
TEST_P(TerminalSignal, PutsTheTerminalBackAndEndsByTheSignal) {
  REQUIRE_TMUX();
  const SignalCase& c = GetParam();
  job_control_ = c.key != nullptr;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50));
  if (c.key) {
    Tmux({"send-keys", c.key});
  } else {
    ASSERT_EQ(kill(DemoPid(), c.signal), 0);
  }
  ASSERT_TRUE(WaitOver()) << Pane(false);
  EXPECT_EQ(Status(), std::to_string(128 + c.signal));
  ExpectTerminalPutBack();
  EXPECT_NE(Pane(false).find(kMarker), std::string::npos) << "the shell's screen is back";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGINT", SIGINT}, SignalCase{"CtrlC", SIGINT, "C-c"},
                                           SignalCase{"SIGQUIT", SIGQUIT},
                                           SignalCase{"CtrlBackslash", SIGQUIT, "C-\\"},
                                           SignalCase{"SIGSEGV", SIGSEGV}, SignalCase{"SIGABRT", SIGABRT},
                                           SignalCase{"SIGSYS", SIGSYS}, SignalCase{"SIGUSR1", SIGUSR1},
                                           SignalCase{"SIGUSR2", SIGUSR2}, SignalCase{"SIGALRM", SIGALRM},
                                           SignalCase{"SIGVTALRM", SIGVTALRM}, SignalCase{"SIGPROF", SIGPROF},
                                           SignalCase{"SIGXCPU", SIGXCPU}, SignalCase{"SIGXFSZ", SIGXFSZ},
                                           SignalCase{"SIGPOLL", SIGPOLL}, SignalCase{"SIGPWR", SIGPWR},
                                           SignalCase{"SIGSTKFLT", SIGSTKFLT},
                                           SignalCase{"SIGRTMIN", SIGRTMIN},
                                           SignalCase{"SIGRTMAX", SIGRTMAX}),
                         SignalCaseName);

// With the clock held at one o'clock and 299 keys and Esc on standard
// input, a recording in the terminal at 70 frames a second holds every
// fire step in order, each shown for 1/70 s, then the closing screen.
TEST_F(TerminalSession, AnApngRecordingHoldsEveryStepAtSeventyASecond) {
  REQUIRE_TMUX();
  std::ofstream(dir_ / "keys") << std::string(299, 'a') << '\x1b';
  run_under_ = "faketime -f '2026-01-01 01:00:00'";
  ASSERT_NO_FATAL_FAILURE(Start(
      160, 50,
      {"COLORTERM=truecolor", "ZOR_FPS=70", "ZOR_RECORD=t.png", "TZ=UTC", "FAKETIME_DONT_FAKE_MONOTONIC=1"},
      "", "keys"));
  ASSERT_TRUE(WaitFor([&] { return Over(); }, 120)) << Pane(false);
  EXPECT_EQ(Status(), "0");
  std::string error;
  const testing::Apng apng = testing::ReadApng((dir_ / "t.png").string(), &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), 301u);
  std::stringstream pal;
  pal << std::ifstream(dir_ / "zor.pal", std::ios::binary).rdbuf();
  const std::vector<std::array<uint8_t, 3>> colours = testing::ColoursOf(pal.str());
  reference::Fire fire;
  fire.Seed(testing::SeedOfOneOClock());
  for (int n = 0; n < 300; ++n) {
    fire.Step();
    const testing::ApngFrame& f = apng.frames[static_cast<std::size_t>(n)];
    ASSERT_NO_FATAL_FAILURE(testing::ExpectFireColours(f, fire, colours, n));
    ASSERT_EQ(f.delay_num * 70, f.delay_den) << "frame " << n << ": " << f.delay_num << "/" << f.delay_den;
  }
}

struct EndCase {
  const char* name;
  bool close_pane;  // else kill -TERM
};

class TerminalRecordingEnd : public TerminalSession, public ::testing::WithParamInterface<EndCase> {};

// Whether the palette the terminal was sent is its own again: a reset
// (OSC 104) after the last palette colour set (OSC 4).
bool PaletteReset(const std::string& sent) {
  const std::size_t last_set = sent.rfind("\x1b]4;");
  return last_set != std::string::npos && sent.find("\x1b]104\x1b\\", last_set) != std::string::npos;
}

struct PaletteEndCase {
  const char* name;
  const char* key;  // the key that ends the run; null: stopped first, then Esc
  int status;
  friend void PrintTo(const PaletteEndCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalPalette : public TerminalSession, public ::testing::WithParamInterface<PaletteEndCase> {};

// A 24-bit terminal that keeps palette colours gets the fire in the PC's
// palette; however the run ends, or while it is stopped, the terminal has
// its own palette back, and going on sets it again.
TEST_P(TerminalPalette, PutsTheTerminalsPaletteBack) {
  REQUIRE_TMUX();
  const PaletteEndCase& c = GetParam();
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"COLORTERM=truecolor"}));
  ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  const std::string sent = ReadFile(dir_ / "sent");
  const std::size_t palette_at = sent.find("\x1b]4;0;rgb:");
  ASSERT_NE(palette_at, std::string::npos) << "the palette set";
  EXPECT_EQ(sent.find("38;2;", palette_at), std::string::npos) << "no 24-bit colours in the picture";
  if (c.key == nullptr) {
    ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << Pane(false);
    EXPECT_TRUE(WaitFor([&] { return PaletteReset(ReadFile(dir_ / "sent")); })) << "reset while stopped";
    const std::size_t stopped_at = ReadFile(dir_ / "sent").size();
    std::ofstream(dir_ / "go");
    EXPECT_TRUE(WaitFor([&] {
      return ReadFile(dir_ / "sent").find("\x1b]4;0;rgb:", stopped_at) != std::string::npos;
    })) << "set again on going on";
    ASSERT_TRUE(WaitForFire(160, 50)) << Pane(true);
  }
  Tmux({"send-keys", c.key ? c.key : "Escape"});
  ASSERT_TRUE(WaitOver()) << Pane(false);
  EXPECT_EQ(Status(), std::to_string(c.status));
  ExpectTerminalPutBack();
  EXPECT_TRUE(WaitFor([&] { return PaletteReset(ReadFile(dir_ / "sent")); })) << "reset at the end";
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalPalette,
                         ::testing::Values(PaletteEndCase{"Esc", "Escape", 0},
                                           PaletteEndCase{"CtrlC", "C-c", 128 + SIGINT},
                                           PaletteEndCase{"Stopped", nullptr, 0}),
                         [](const ::testing::TestParamInfo<PaletteEndCase>& info) {
                           return std::string(info.param.name);
                         });

// Killed or with its terminal closed during a recording: the file is
// complete and in place, with nothing left beside it.
TEST_P(TerminalRecordingEnd, CompletesTheRecording) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"ZOR_RECORD=run.gif"}));
  ASSERT_TRUE(WaitForFire(160, 50));
  const int pid = DemoPid();
  if (GetParam().close_pane) {
    Tmux({"kill-server"});
    started_ = false;
    EXPECT_TRUE(WaitFor([&] { return ProcessState(pid) == 0 || ProcessState(pid) == 'Z'; }));
  } else {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitOver()) << Pane(false);
    EXPECT_EQ(Status(), std::to_string(128 + SIGTERM));
  }
  std::string error;
  std::vector<testing::GifFrame> frames = testing::ReadGif((dir_ / "run.gif").string(), &error);
  EXPECT_EQ(error, "");
  EXPECT_GE(frames.size(), 2u);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".run.gif"), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalRecordingEnd,
                         ::testing::Values(EndCase{"Killed", false}, EndCase{"TerminalClosed", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

class TerminalStop : public TerminalSession, public ::testing::WithParamInterface<SignalCase> {};

// Stopped mid-run: the shell's screen, its settings and the cursor are back
// while it is stopped; going on takes the terminal again (raw input, the
// alternate screen, no cursor), draws the whole picture anew, and Esc still
// ends the run as usual.
TEST_P(TerminalStop, PutsTheTerminalBackUntilItGoesOn) {
  REQUIRE_TMUX();
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50));
  // The sky above the flames never changes.
  auto sky = [&] {
    std::vector<std::string> lines;
    std::stringstream pane(Pane(true));
    for (std::string line; lines.size() < 30 && std::getline(pane, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> sky_before = sky();
  ASSERT_EQ(sky_before.size(), 30u);
  const int pid = DemoPid();
  const std::string raw = PaneSettings();
  EXPECT_NE(raw, ReadFile(dir_ / "before"));

  if (GetParam().key) {
    Tmux({"send-keys", GetParam().key});
  } else {
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << Pane(false);
  EXPECT_EQ(ProcessState(pid), 'T');
  EXPECT_EQ(PaneSettings(), ReadFile(dir_ / "before")) << "the shell's settings while stopped";
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1") << "main screen, cursor shown";
  EXPECT_NE(Pane(false).find(kMarker), std::string::npos) << "the shell's screen while stopped";

  std::ofstream(dir_ / "go");
  ExpectTerminalTakenBack(raw);
  // Drawn again whole: the sky as it was before the stop.
  EXPECT_TRUE(WaitFor([&] { return sky() == sky_before; })) << Pane(true);
  EXPECT_TRUE(WaitForFire(160, 50));
  EXPECT_FALSE(Over());

  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
}

// Sent on in the background, the run does not draw over the shell: it
// stops again, the terminal still the shell's, until brought to the
// foreground, where it takes the terminal and goes on.
TEST_F(TerminalSession, GoingOnInTheBackgroundStopsAgainUntilForeground) {
  REQUIRE_TMUX();
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50));
  const int pid = DemoPid();
  const std::string raw = PaneSettings();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << Pane(false);

  // The shell marks the job running as it sends it on, and sees it stopped
  // again (the script waits for that).
  std::ofstream(dir_ / "bg");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "in_background"); })) << "never stopped again";
  EXPECT_NE(ReadFile(dir_ / "jobs").find("Stopped"), std::string::npos) << ReadFile(dir_ / "jobs");
  EXPECT_EQ(ProcessState(pid), 'T');
  EXPECT_EQ(PaneSettings(), ReadFile(dir_ / "before"));
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1");

  std::ofstream(dir_ / "go");
  ExpectTerminalTakenBack(raw);
  EXPECT_TRUE(WaitForFire(160, 50));
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// Stopped while the report waits for a key: the report and the prompt are
// drawn again when it goes on, and a key still ends the run.
TEST_F(TerminalSession, StoppedAtTheKeyPromptShowsItAgain) {
  REQUIRE_TMUX();
  fs::remove(dir_ / "zor.pal");
  job_control_ = true;
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  auto prompt_shown = [&] {
    return Pane(false).find("Hit any key to return to system") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor(prompt_shown)) << Pane(false);
  ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "stopped"); })) << Pane(false);
  EXPECT_EQ(Display("#{alternate_on} #{cursor_flag}"), "0 1");
  std::ofstream(dir_ / "go");
  EXPECT_TRUE(WaitFor([&] { return Display("#{alternate_on}") == "1" && prompt_shown(); })) << Pane(false);
  EXPECT_NE(Pane(false).find("File not found in module ZOR"), std::string::npos) << Pane(false);
  Tmux({"send-keys", "x"});
  ASSERT_TRUE(WaitOver()) << Pane(false);
  EXPECT_EQ(Status(), "0");
  ExpectTerminalPutBack();
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalStop,
                         ::testing::Values(SignalCase{"SIGTSTP", SIGTSTP},
                                           SignalCase{"CtrlZ", SIGTSTP, "C-z"},
                                           SignalCase{"SIGTTIN", SIGTTIN}, SignalCase{"SIGTTOU", SIGTTOU}),
                         SignalCaseName);

// The largest size a terminal can report: the run draws its bounded grid
// (none of it in the pane's corner that tmux shows), stays small, and ends
// as usual.
TEST_F(TerminalSession, LargestTerminalSizeRunsInBoundedMemory) {
  REQUIRE_TMUX();
  setup_ = "stty cols 65535 rows 65535";
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  const int pid = DemoPid();
  ASSERT_TRUE(WaitFor([&] { return Display("#{alternate_on}") == "1"; })) << Pane(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_FALSE(Over()) << "status " << Status();
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::smatch peak;
  ASSERT_TRUE(std::regex_search(status, peak, std::regex("VmHWM:\\s+([0-9]+) kB")));
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own bookkeeping is not the program's
  EXPECT_LT(std::stol(peak[1]), 64 * 1024) << "peak resident kB";
#endif
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// A locale whose character set is not UTF-8 (the C locale here): the fire
// in coloured spaces, the closing lines as they are, and not one byte
// beyond ASCII sent to the terminal, the window title's included.
TEST_F(TerminalSession, NonUtf8LocaleGetsColouredSpacesAndItsOwnText) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {"LANG=C"}));
  Capture fire;
  ASSERT_TRUE(WaitForFire(160, 50, &fire)) << Pane(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& row : fire.rows) {
    for (const ShownCell& cell : row) ASSERT_EQ(cell.ch, U' ') << "only spaces in the picture";
  }
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectClosingLinesBelowTheShells();
  ExpectTerminalPutBack();
  Tmux({"pipe-pane"});
  const std::string sent = ReadFile(dir_ / "sent");
  EXPECT_GT(sent.size(), 10000u) << "the pane's output was recorded";
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char b) { return static_cast<uint8_t>(b) >= 0x80; }),
            0);
}

// Where no shell controls its process group (started without job control)
// the kernel drops a stop signal: the run goes on with the terminal still
// raw, and Esc still ends it.
TEST_F(TerminalSession, StopThatCannotStopLeavesTheRunAsItWas) {
  REQUIRE_TMUX();
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  ASSERT_TRUE(WaitForFire(160, 50));
  const std::string raw = PaneSettings();
  ASSERT_EQ(kill(DemoPid(), SIGTSTP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ExpectTerminalTakenBack(raw);
  EXPECT_TRUE(WaitForFire(160, 50));
  ASSERT_NO_FATAL_FAILURE(EndWithEscape());
  ExpectTerminalPutBack();
}

// Without zor.pal: the report and the prompt readable over the picture, a
// key, and the report is left on the main screen, as a window run leaves it
// in the terminal; then the line saying why follows it.
TEST_F(TerminalSession, MissingPaletteReportWaitsForAKey) {
  REQUIRE_TMUX();
  fs::remove(dir_ / "zor.pal");
  ASSERT_NO_FATAL_FAILURE(Start(160, 50, {}));
  const std::regex report("File not found in module ZOR {6}at address [0-9A-F]{4}:[0-9A-F]{4}");
  std::string pane;
  ASSERT_TRUE(WaitFor([&] {
    pane = Pane(false);
    return std::regex_search(pane, report) &&
           pane.find("Hit any key to return to system") != std::string::npos;
  })) << pane;
  EXPECT_LT(pane.find("File not found"), pane.find("Hit any key")) << "the prompt follows the report";
  EXPECT_EQ(Display("#{alternate_on}"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Over()) << "the prompt waits";
  Tmux({"send-keys", "x"});
  ASSERT_TRUE(WaitOver()) << Pane(false);
  EXPECT_EQ(Status(), "0");
  ExpectTerminalPutBack();
  std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 6u) << Pane(false);
  EXPECT_EQ(lines[0], kMarker) << "the shell's line is still there";
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(std::regex_match(lines[2], report)) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_EQ(lines[5], "zor: there is no zor.pal in " + fs::canonical(dir_).string());
  for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i;
  EXPECT_EQ(Display("#{cursor_y} #{cursor_x}"), "6 0");
}

struct NoGraphicsCase {
  const char* name;
  int columns, rows;
  std::vector<std::string> env;
  const char* why;  // the line on standard error once the run has ended
  friend void PrintTo(const NoGraphicsCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalWithoutGraphics : public TerminalSession,
                                public ::testing::WithParamInterface<NoGraphicsCase> {};

// A plain-text or too small terminal: the report for error 5 at once, below
// what the shell showed, then the prompt, a key, a line saying why, and exit
// code 0.
TEST_P(TerminalWithoutGraphics, ReportsIllegalFunctionCall) {
  REQUIRE_TMUX();
  const NoGraphicsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.columns, c.rows, c.env));
  const std::string report = "Illegal function call in module ZOR      at address 1A37:0012";
  ASSERT_TRUE(WaitFor([&] {
    return Pane(false).find("Hit any key to return to system") != std::string::npos;
  })) << Pane(false);
  std::vector<std::string> lines = PaneLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], kMarker);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], report);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_EQ(Display("#{alternate_on}"), "0");
  Tmux({"send-keys", "Enter"});
  ASSERT_TRUE(WaitOver()) << Pane(false);
  EXPECT_EQ(Status(), "0");
  ExpectTerminalPutBack();
  lines = PaneLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[5], std::string("zor: ") + c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalWithoutGraphics,
    ::testing::Values(
        NoGraphicsCase{
            "dumb", 160, 50, {"TERM=dumb"}, "TERM=dumb takes no escape sequences, which the picture needs"},
        NoGraphicsCase{
            "unset_term", 160, 50, {"TERM="}, "TERM is not set, so the terminal can't be drawn on"},
        NoGraphicsCase{"narrow", 39, 30, {}, "the terminal is 39x30; the demo needs at least 40x12"},
        NoGraphicsCase{"low", 100, 11, {}, "the terminal is 100x11; the demo needs at least 40x12"}),
    [](const ::testing::TestParamInfo<NoGraphicsCase>& info) { return std::string(info.param.name); });

// build/zor in a pseudo-terminal that the test plays: it reads what zor
// writes (or, when it pleases, stops reading), and what it writes is what
// the terminal sends. zor runs as a shell's job runs: in a process group of
// its own, the terminal's foreground, below a parent in the same session.
class PtyRun {
 public:
  ~PtyRun() {
    if (leader_ > 0) {
      kill(zor_, SIGKILL);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // `env`: "NAME=value" for the demo, beside TERM, LANG and ZOR_VIDEO.
  void Start(const fs::path& dir, const std::vector<std::string>& env) {
    winsize size{};
    size.ws_col = 160;
    size.ws_row = 50;
    size.ws_xpixel = 160 * 8;
    size.ws_ypixel = 50 * 16;
    int sync[2];
    ASSERT_EQ(pipe(sync), 0);
    leader_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(leader_, 0);
    if (leader_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      unsetenv("ZOR_RECORD");
      unsetenv("ZOR_TERMINAL_GRAPHICS");
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("ZOR_VIDEO", "terminal", 1);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(0) != getpgrp()) usleep(1000);
        execl(ZOR_BINARY, ZOR_BINARY, static_cast<char*>(nullptr));
        _exit(127);
      }
      setpgid(job, job);
      tcsetpgrp(0, job);
      if (write(sync[1], &job, sizeof job) != sizeof job) _exit(126);
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(sync[1]);
    ASSERT_EQ(read(sync[0], &zor_, sizeof zor_), static_cast<long>(sizeof zor_));
    close(sync[0]);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }

  // Reads what zor writes for `seconds`.
  void Pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) ReadSome(10);
  }
  // Reads until `text` has come, for at most 20 s.
  bool PumpUntil(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      ReadSome(10);
    }
    return true;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // Waits at most `seconds` for the run to end, reading what it writes
  // unless `reading` is false; its exit status, or -1 while it runs.
  int WaitExit(double seconds, bool reading = true) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int status = 0;
      if (waitpid(leader_, &status, WNOHANG) == leader_) {
        leader_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      if (reading) {
        ReadSome(10);
      } else {
        usleep(10'000);
      }
    }
  }
  // The terminal's settings as the program left them.
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  int zor() const { return zor_; }
  const std::string& output() const { return output_; }

 private:
  void ReadSome(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    const long n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  pid_t leader_ = -1, zor_ = -1;
  std::string output_;
};

class PtySession : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zor-pty-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::copy_file(fs::path(ZOR_DATA) / "zor.pal", dir_ / "zor.pal");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  PtyRun run_;
};

struct LateAnswerCase {
  const char* name;
  std::string first, rest;  // the answer to the query, in two parts
  friend void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.name; }
};

class PtyLateAnswer : public PtySession, public ::testing::WithParamInterface<LateAnswerCase> {};

// An answer to the start-up query that comes after the wait for it, cut in
// two, is never taken for keys: the run goes on until a real Esc.
TEST_P(PtyLateAnswer, NeverBecomesAKey) {
  ASSERT_NO_FATAL_FAILURE(run_.Start(dir_, {}));
  ASSERT_TRUE(run_.PumpUntil("\x1b[c")) << "no query";
  run_.Pump(0.6);
  ASSERT_NO_FATAL_FAILURE(run_.Send(GetParam().first));
  run_.Pump(0.1);
  ASSERT_NO_FATAL_FAILURE(run_.Send(GetParam().rest));
  EXPECT_EQ(run_.WaitExit(1.0), -1) << "the answer ended the run";
  ASSERT_NO_FATAL_FAILURE(run_.Send("\x1b"));
  EXPECT_EQ(run_.WaitExit(20), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyLateAnswer,
                         ::testing::Values(LateAnswerCase{"AttributesSplitAtTheirEsc", "\x1b", "[?62;22c"},
                                           LateAnswerCase{"KittyAnswerCutBeforeItsBackslash",
                                                          "\x1b_Gi=31;OK\x1b", "\\\x1b[?62;22c"}),
                         [](const ::testing::TestParamInfo<LateAnswerCase>& info) {
                           return std::string(info.param.name);
                         });

// The number of bytes a terminal would print as text in `bytes`, read from
// its ground state: those outside every escape sequence.
std::size_t PrintedBytes(const std::string& bytes) {
  enum { kGround, kEscape, kCsi, kString } state = kGround;
  std::size_t printed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x18 || b == 0x1A) {  // CAN, SUB: any sequence ends
      state = kGround;
      continue;
    }
    switch (state) {
      case kGround:
        if (b == 0x1b) {
          state = kEscape;
        } else if (b >= 0x20 && b != 0x7F) {
          ++printed;
        }
        break;
      case kEscape:
        state = b == '[' ? kCsi : (b == ']' || b == 'P' || b == '_') ? kString : kGround;
        break;
      case kCsi:
        if (b >= 0x40 && b <= 0x7E) state = kGround;
        break;
      case kString:  // up to BEL or ST
        if (b == 0x07 || (b == '\\' && i > 0 && bytes[i - 1] == '\x1b')) state = kGround;
        break;
    }
  }
  return printed;
}

// Stopped while an image is on its way and the terminal is behind, then
// sent on: nothing of what was queued before the stop comes after it (the
// rest of the image would be text), and the picture is drawn again.
TEST_F(PtySession, NothingQueuedBeforeAStopIsSentAfterIt) {
  ASSERT_NO_FATAL_FAILURE(run_.Start(dir_, {"ZOR_TERMINAL_GRAPHICS=sixel"}));
  ASSERT_TRUE(run_.PumpUntil("\x1bP")) << "no image";
  run_.Pump(1.0);
  usleep(1'000'000);  // the terminal takes nothing: images wait for it
  ASSERT_EQ(kill(run_.zor(), SIGTSTP), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ProcessState(run_.zor()) != 'T' && std::chrono::steady_clock::now() < until) run_.Pump(0.05);
  ASSERT_EQ(ProcessState(run_.zor()), 'T');
  run_.Pump(0.5);  // what was on its way, and the terminal put back
  const std::size_t stopped_at = run_.output().size();
  ASSERT_EQ(kill(run_.zor(), SIGCONT), 0);
  run_.Pump(1.5);
  const std::string after = run_.output().substr(stopped_at);
  EXPECT_EQ(PrintedBytes(after), 0u) << after.substr(0, 200);
  EXPECT_NE(after.find("\x1bP"), std::string::npos) << "no image after going on";
  ASSERT_NO_FATAL_FAILURE(run_.Send("\x1b"));
  EXPECT_EQ(run_.WaitExit(20), 0);
}

class PtyStopsReading : public PtySession, public ::testing::WithParamInterface<const char*> {};

// A terminal that stops taking output, in each way of drawing: Esc still
// ends the run (the program's own deadline bounds the end; the wait here
// is only for a loaded machine), and the terminal's settings are back as
// they were.
TEST_P(PtyStopsReading, EscStillEndsTheRunAndPutsTheTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(run_.Start(dir_, {std::string("ZOR_TERMINAL_GRAPHICS=") + GetParam()}));
  ASSERT_TRUE(run_.PumpUntil("\x1b[?1049h")) << "no picture";
  run_.Pump(1.0);
  usleep(1'500'000);  // the terminal takes nothing from here on
  ASSERT_NO_FATAL_FAILURE(run_.Send("\x1b"));
  EXPECT_EQ(run_.WaitExit(30, false), 0);
  const termios after = run_.Settings();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON}) << "line editing and echo back";
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyStopsReading, ::testing::Values("blocks", "sixel", "kitty-direct"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace zor
