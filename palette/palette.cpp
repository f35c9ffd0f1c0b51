// The palette file loader: header, version, count, then one entry per line
// into the colour table.
#include "palette/palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "display/display.h"
#include "palette/reader.h"
#include "platform/files.h"
#include "run/run.h"

namespace zor {

namespace {

constexpr char kHeader[] = "JASC-PAL";

// The open palette file as a byte source; a refused read is a fault with the
// code the file services give.
class DosFileSource final : public ByteSource {
 public:
  DosFileSource(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}

  std::size_t Fill(std::span<uint8_t> buffer) override {
    const platform::ReadResult result = files_.Read(handle_, buffer.data(), buffer.size());
    if (result.error != platform::FileError::kNone) {
      ThePc().dos().Explain(files_.LastFailure());
      throw PaletteFault{ErrorCodeOf(result.error)};
    }
    return result.bytes;
  }

 private:
  platform::DosFiles& files_;
  int handle_;
};

// Runs one statement of the loader; a fault in it stops the run, reported
// at that statement's site.
template <typename Statement>
auto At(ErrorSite site, Statement statement) -> decltype(statement()) {
  try {
    return statement();
  } catch (const PaletteFault& fault) {
    RaiseFatalError(fault.code, site);
  }
}

// Where in the file a statement of the loader reads: the line and the item.
struct Place {
  const std::string& file;
  int line = 0;
  std::string item;  // "the entry count", "entry 2 of 3, green"
};

// What of a number's text the line quotes: without the blanks around it,
// and no more than a line's worth.
std::string Quoted(const std::string& text) {
  constexpr std::size_t kLongest = 40;
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "\"\"";
  const std::string number = text.substr(start, text.find_last_not_of(" \t") - start + 1);
  return "\"" + (number.size() > kLongest ? number.substr(0, kLongest) + "..." : number) + "\"";
}

// The line for standard error that says where in the file `fault` was met
// and what was wrong there; "" for a read the system refused, which the
// file services have said already.
std::string WhereFailed(const Place& place, const PaletteFault& fault, const std::string& text) {
  const std::string at = place.file + " line " + std::to_string(place.line);
  switch (fault.code) {
    case kInputPastEnd:
      return at + ": the file ends where " + place.item + " should be";
    case kOutOfStringSpace:
      return at + ", " + place.item + ": longer than " + std::to_string(kMaxItemBytes) + " bytes";
    case kOverflow:
    case kTypeMismatch:
      return at + ", " + place.item + ": " + Quoted(text) + " " + fault.why;
    default:
      return "";
  }
}

// As At, and first one line on standard error says where in the file the
// fault was; `text` is what the statement was converting.
template <typename Statement>
auto At(ErrorSite site, const Place& place, const std::string& text, Statement statement)
    -> decltype(statement()) {
  try {
    return statement();
  } catch (const PaletteFault& fault) {
    ThePc().dos().Explain(WhereFailed(place, fault, text));
    RaiseFatalError(fault.code, site);
  }
}

std::string UpperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void LoadPalette(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".pal";

  platform::DosFiles& files = ThePc().files();
  const platform::FileResult opened = files.Open(name);
  if (opened.error != platform::FileError::kNone) {
    ThePc().dos().Explain(files.LastFailure());
    RaiseFatalError(ErrorCodeOf(opened.error), kSitePaletteOpen);
  }
  // On a fatal error the file stays open; the run's end closes it.
  DosFileSource source(files, opened.handle);
  PaletteReader reader(source);

  const std::string none;
  if (UpperCased(At(kSitePaletteHeader, {name, reader.Line(), "the header"}, none,
                    [&] { return ReadTextItem(reader); })) != kHeader) {
    // Ignored, as the format has it; most often a file saved with LF line
    // ends, so the user is told.
    ThePc().dos().Explain(name +
                          " is not a JASC-PAL file with CR LF line ends: the default colours are used");
    files.Close(opened.handle);
    return;
  }
  At(kSitePaletteVersion, {name, reader.Line(), "the version"}, none, [&] { return ReadTextItem(reader); });
  std::string count_text;
  const int16_t count = At(kSitePaletteCount, {name, reader.Line(), "the entry count"}, count_text,
                           [&] { return ReadNumberItem(reader, &count_text); });

  constexpr ErrorSite kComponentSites[3] = {kSitePaletteRed, kSitePaletteGreen, kSitePaletteBlue};
  constexpr const char* kComponents[3] = {"red", "green", "blue"};
  for (int i = 0; i < count; ++i) {
    Place place{name, reader.Line(), "entry " + std::to_string(i + 1) + " of " + std::to_string(count)};
    const std::array<std::string, 3> texts =
        SplitEntry(At(kSitePaletteEntry, place, none, [&] { return ReadTextItem(reader); }));
    // All three are converted before the entry is written, so a failing
    // entry leaves its index as it was. A failure is reported at the
    // statement of the component in progress.
    std::array<int16_t, 3> components{};
    const std::string entry = place.item;
    for (int k = 0; k < 3; ++k) {
      place.item = entry + ", " + kComponents[k];
      const double value = At(kComponentSites[k], place, texts[k], [&] { return ParseNumber(texts[k]); });
      components[k] = At(kComponentSites[k], place, texts[k], [&] { return RoundHalfEven(value); });
    }
    WriteColourEntry(i, ScaleComponent(components[0]), ScaleComponent(components[1]),
                     ScaleComponent(components[2]));
  }
  files.Close(opened.handle);
}

double TextToNumber(const std::string& text, ErrorSite site) {
  return At(site, [&] { return ParseNumber(text); });
}

int16_t RoundToInteger(double value, ErrorSite site) {
  return At(site, [&] { return RoundHalfEven(value); });
}

}  // namespace zor
