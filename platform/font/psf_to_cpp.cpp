// Build tool: turns PSF1 console fonts into the C++ source of Font8x16() and
// Font8x8(), each glyph placed at its code page 437 byte through the font's
// Unicode table.
//
//   psf_to_cpp --gzip GZIP --out FILE --font16 FONT --font8 FONT [--font8 FONT...]
//
// FONT may be gzip-compressed (name ending in .gz); GZIP is the program that
// unpacks it. The 8x16 font must hold every byte's character. For the 8x8
// font, each byte takes its glyph from the first --font8 that has it, else
// the 8x16 glyph reduced to 8 rows.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/font/font.h"

namespace {

using zor::platform::Cp437ToUnicode;
using zor::platform::UnicodeToCp437;

struct PsfFont {
  std::string path;
  int height = 0;
  std::vector<std::vector<uint8_t>> glyphs;
  std::map<char32_t, int> glyph_of;  // code point -> first glyph that shows it
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs `gzip -dc -- path` and returns what it writes.
std::vector<uint8_t> Gunzip(const std::string& gzip, const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(gzip.c_str(), gzip.c_str(), "-dc", "--", path.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "psf_to_cpp: cannot run %s: %s\n", gzip.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(path + ": " + gzip + " -dc failed");
  return data;
}

std::vector<uint8_t> ReadFontFile(const std::string& gzip, const std::string& path) {
  if (EndsWith(path, ".gz")) return Gunzip(gzip, path);
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path + ": " + std::strerror(errno));
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// PSF1: magic 36h 04h, mode, bytes per glyph; 256 glyphs (512 with mode bit
// 0); with mode bit 1 or 2, a Unicode table follows: per glyph, 16-bit
// little-endian code points ending in FFFFh, sequences after FFFEh.
PsfFont ParsePsf1(const std::string& path, const std::vector<uint8_t>& data) {
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) Fail(path + ": not a PSF1 font");
  PsfFont font;
  font.path = path;
  const uint8_t mode = data[2];
  font.height = data[3];
  const int count = (mode & 0x01) ? 512 : 256;
  if ((mode & 0x06) == 0) Fail(path + ": the font has no Unicode table");
  std::size_t pos = 4;
  if (data.size() < pos + static_cast<std::size_t>(count * font.height)) Fail(path + ": truncated glyphs");
  for (int g = 0; g < count; ++g) {
    font.glyphs.emplace_back(data.begin() + static_cast<long>(pos),
                             data.begin() + static_cast<long>(pos + font.height));
    pos += font.height;
  }
  for (int g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (pos + 2 > data.size()) Fail(path + ": truncated Unicode table");
      char32_t cp = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      if (cp == 0xFFFF) break;
      if (cp == 0xFFFE) in_sequence = true;
      if (!in_sequence) font.glyph_of.emplace(cp, g);
    }
  }
  return font;
}

// The font's glyph for a code page 437 byte: the one listed for the byte's
// own code point, else one listed for a code point that shares its glyph.
std::optional<int> FindGlyph(const PsfFont& font, int byte) {
  auto it = font.glyph_of.find(Cp437ToUnicode(static_cast<uint8_t>(byte)));
  if (it != font.glyph_of.end()) return it->second;
  for (const auto& [cp, glyph] : font.glyph_of) {
    if (UnicodeToCp437(cp) == byte) return glyph;
  }
  return std::nullopt;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

template <std::size_t kRows>
void WriteTable(std::FILE* out, const char* function,
                const std::array<std::array<uint8_t, kRows>, 256>& table) {
  std::fprintf(out, "const std::array<std::array<uint8_t, %zu>, 256>& %s() {\n", kRows, function);
  std::fprintf(out, "  static constexpr std::array<std::array<uint8_t, %zu>, 256> kGlyphs = {{\n", kRows);
  for (int byte = 0; byte < 256; ++byte) {
    std::fprintf(out, "      {{");
    for (std::size_t row = 0; row < kRows; ++row)
      std::fprintf(out, "%s0x%02X", row ? ", " : "", table[byte][row]);
    std::fprintf(out, "}},  // %02X U+%s\n", byte,
                 Hex(Cp437ToUnicode(static_cast<uint8_t>(byte)), 4).c_str());
  }
  std::fprintf(out, "  }};\n  return kGlyphs;\n}\n\n");
}

int Run(int argc, char** argv) {
  std::string gzip = "gzip", out_path, font16_path;
  std::vector<std::string> font8_paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) Fail("missing value after " + arg);
    std::string value = argv[++i];
    if (arg == "--gzip") {
      gzip = value;
    } else if (arg == "--out") {
      out_path = value;
    } else if (arg == "--font16") {
      font16_path = value;
    } else if (arg == "--font8") {
      font8_paths.push_back(value);
    } else {
      Fail("unknown option " + arg);
    }
  }
  if (out_path.empty() || font16_path.empty()) {
    Fail("usage: psf_to_cpp --gzip GZIP --out FILE --font16 FONT --font8 FONT [--font8 FONT...]");
  }

  PsfFont font16 = ParsePsf1(font16_path, ReadFontFile(gzip, font16_path));
  if (font16.height != 16)
    Fail(font16_path + ": glyphs are " + std::to_string(font16.height) + " rows, not 16");
  std::vector<PsfFont> fonts8;
  for (const std::string& path : font8_paths) {
    fonts8.push_back(ParsePsf1(path, ReadFontFile(gzip, path)));
    if (fonts8.back().height != 8)
      Fail(path + ": glyphs are " + std::to_string(fonts8.back().height) + " rows, not 8");
  }

  // Byte 0x00 stays blank in both fonts, as on the VGA.
  std::array<std::array<uint8_t, 16>, 256> table16{};
  for (int byte = 1; byte < 256; ++byte) {
    std::optional<int> glyph = FindGlyph(font16, byte);
    if (!glyph) {
      Fail(font16_path + ": no glyph for U+" + Hex(Cp437ToUnicode(static_cast<uint8_t>(byte)), 4) +
           " (code page 437 byte " + Hex(byte, 2) + ")");
    }
    for (int row = 0; row < 16; ++row) table16[byte][row] = font16.glyphs[*glyph][row];
  }

  std::array<std::array<uint8_t, 8>, 256> table8{};
  for (int byte = 1; byte < 256; ++byte) {
    bool found = false;
    for (const PsfFont& font : fonts8) {
      if (std::optional<int> glyph = FindGlyph(font, byte)) {
        for (int row = 0; row < 8; ++row) table8[byte][row] = font.glyphs[*glyph][row];
        found = true;
        break;
      }
    }
    // Each pair of the 8x16 glyph's rows becomes one row; OR keeps thin strokes.
    if (!found) {
      for (int row = 0; row < 8; ++row)
        table8[byte][row] = table16[byte][2 * row] | table16[byte][2 * row + 1];
    }
  }

  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string temp_path = out_path + ".tmp";
  std::FILE* out = std::fopen(temp_path.c_str(), "w");
  if (!out) Fail(temp_path + ": " + std::strerror(errno));
  std::fprintf(out, "// Generated by psf_to_cpp from %s", BaseName(font16_path).c_str());
  for (const std::string& path : font8_paths) std::fprintf(out, ", %s", BaseName(path).c_str());
  std::fprintf(out, ". Do not edit.\n#include \"platform/font/font.h\"\n\nnamespace zor::platform {\n\n");
  WriteTable(out, "Font8x16", table16);
  WriteTable(out, "Font8x8", table8);
  std::fprintf(out, "}  // namespace zor::platform\n");
  if (std::fclose(out) != 0) Fail(temp_path + ": " + std::strerror(errno));
  if (std::rename(temp_path.c_str(), out_path.c_str()) != 0) Fail(out_path + ": " + std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "psf_to_cpp: %s\n", e.what());
    return 1;
  }
}
