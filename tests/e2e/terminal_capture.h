// A terminal pane as tmux shows it (`tmux capture-pane -e -p`): its cells'
// characters and colours, read back for the tests of the terminal hosts
// (the Linux terminal's and the Windows console's).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zor::testing {

// Turns captured terminal text into a grid of coloured cells that tests can measure. PaletteOf
// replays the palette changes found in the bytes sent to the terminal. ParseCapture takes that
// palette and walks the text line by line, carrying the current colours from cell to cell, and
// falls back to the standard colours for indexes the palette leaves unset. FieryCells then counts
// flame-coloured cells in a rectangle of the result.
struct Rgb {
  int r = -1, g = -1, b = -1;  // -1: the terminal's default
};

struct ShownCell {
  char32_t ch = U' ';
  Rgb fg, bg;
};

inline Rgb Ansi16(int n) {
  static const Rgb kColours[16] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                                   {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                                   {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                                   {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};
  // The mask keeps any index inside the table.
  return kColours[n & 15];
}

inline Rgb Xterm(int n) {
  if (n < 16) return Ansi16(n);
  // The grey ramp: 232 gives 8 and 255 gives 238 in all three channels.
  if (n >= 232) return {8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
  static const int kLevels[6] = {0, 95, 135, 175, 215, 255};
  n -= 16;
  // The 6x6x6 cube in base 6, red first: 208 becomes 192, digits 5, 2, 0, so {255, 135, 0}.
  return {kLevels[n / 36], kLevels[(n / 6) % 6], kLevels[n % 6]};
}

// The colour forms a captured pane uses, and its cells.
struct Capture {
  std::vector<std::vector<ShownCell>> rows;
  bool rgb = false, indexed256 = false;
};

// The terminal's palette colours as the bytes it was sent set them: OSC 4
// "4;index;rgb:rr/gg/bb;...", and OSC 104 putting them all back. Unset: nullopt.
using SentPalette = std::array<std::optional<Rgb>, 256>;
inline SentPalette PaletteOf(const std::string& sent) {
  SentPalette palette;
  for (std::size_t at = sent.find("\x1b]"); at != std::string::npos; at = sent.find("\x1b]", at + 2)) {
    const std::size_t end = sent.find("\x1b\\", at);
    // An unterminated sequence ends the scan, keeping what was set before it.
    if (end == std::string::npos) break;
    const std::string body = sent.substr(at + 2, end - at - 2);
    if (body == "104") palette.fill(std::nullopt);
    if (body.rfind("4;", 0) != 0) continue;
    std::stringstream in(body.substr(2));
    std::string index, colour;
    // One sequence may set several colours, so index and colour are read in pairs; a pair that
    // fails the check below is skipped.
    while (std::getline(in, index, ';') && std::getline(in, colour, ';')) {
      unsigned r = 0, g = 0, b = 0;
      const int n = std::atoi(index.c_str());
      if (n >= 0 && n < 256 && std::sscanf(colour.c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b) == 3) {
        palette[static_cast<std::size_t>(n)] =
            Rgb{static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
      }
    }
  }
  return palette;
}

// Reads `tmux capture-pane -e -p` output: text with SGR sequences, palette
// colours as `palette` has them where it sets them.
inline Capture ParseCapture(const std::string& text, const SentPalette& palette = {}) {
  auto indexed = [&](int n, Rgb standard) {
    return n >= 0 && n < 256 && palette[n] ? *palette[n] : standard;
  };
  Capture capture;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<ShownCell> row;
    // Declared per line, so colours do not carry over from the line before.
    Rgb fg, bg;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t end = line.find('m', i);
        if (end == std::string::npos) break;
        std::vector<int> p;
        std::stringstream in(line.substr(i + 2, end - i - 2));
        std::string item;
        while (std::getline(in, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        // A bare "ESC[m" has no parameters and means reset, the same as 0.
        if (p.empty()) p.push_back(0);
        for (std::size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) {
            fg = bg = Rgb{};
          } else if (v == 39) {
            fg = Rgb{};
          } else if (v == 49) {
            bg = Rgb{};
          } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
            fg = indexed(v >= 90 ? v - 90 + 8 : v - 30, Ansi16(v >= 90 ? v - 90 + 8 : v - 30));
          } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
            bg = indexed(v >= 100 ? v - 100 + 8 : v - 40, Ansi16(v >= 100 ? v - 100 + 8 : v - 40));
          } else if ((v == 38 || v == 48) && k + 2 < p.size()) {
            Rgb c;
            if (p[k + 1] == 5) {
              c = indexed(p[k + 2], Xterm(p[k + 2]));
              // Indexes below 16 written in the 38;5;n form do not count as use of the 256-colour
              // palette.
              capture.indexed256 = capture.indexed256 || p[k + 2] >= 16;
              // Steps over the operands, so that the 5 and the index are not read as codes of
              // their own.
              k += 2;
            } else if (k + 4 < p.size()) {
              c = {p[k + 2], p[k + 3], p[k + 4]};
              capture.rgb = true;
              k += 4;
            }
            (v == 38 ? fg : bg) = c;
          }
        }
        i = end + 1;
        continue;
      }
      auto b = static_cast<uint8_t>(line[i]);
      // The lead byte gives the number of continuation bytes. E2 96 84 has two: 0x2, then 0x96,
      // then 0x2584, the lower half block.
      int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
      char32_t cp = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
      for (int k = 1; k <= more && i + k < line.size(); ++k) {
        cp = (cp << 6) | (static_cast<uint8_t>(line[i + k]) & 0x3F);
      }
      i += 1 + more;
      row.push_back(ShownCell{cp, fg, bg});
    }
    // An empty line still adds an empty row, so row indexes match the captured lines.
    capture.rows.push_back(row);
  }
  return capture;
}

// A flame's colour: red well above blue.
inline bool Fiery(const Rgb& c) { return c.r >= 150 && c.r > c.b + 80; }

// Both ranges include their last index and are clipped to the rows and columns present.
inline int FieryCells(const Capture& capture, int first_row, int last_row, int first_col = 0,
                      int last_col = 9999) {
  int count = 0;
  for (int r = first_row; r <= last_row && r < static_cast<int>(capture.rows.size()); ++r) {
    const auto& row = capture.rows[r];
    for (int c = first_col; c <= last_col && c < static_cast<int>(row.size()); ++c) {
      const ShownCell& cell = row[c];
      // A lower half block leaves the background showing in the upper half, an upper half block in
      // the lower half, and a space in both. Any other character is judged by its foreground.
      bool upper_fiery = cell.ch == U'\u2584' || cell.ch == U' ' ? Fiery(cell.bg) : Fiery(cell.fg);
      bool lower_fiery = cell.ch == U'\u2580' || cell.ch == U' ' ? Fiery(cell.bg) : Fiery(cell.fg);
      // Adds at most one per cell, even when both halves are fiery.
      count += upper_fiery || lower_fiery;
    }
  }
  return count;
}

}  // namespace zor::testing
