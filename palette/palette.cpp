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

// Where the loader's statements sit in the program, for the fatal report:
// a failure is reported at the statement that was running.
constexpr uint16_t kPaletteSegment = 0x1C5A;
constexpr ErrorSite kOpenSite{kPaletteSegment, 0x0027};
constexpr ErrorSite kHeaderSite{kPaletteSegment, 0x004B};
constexpr ErrorSite kVersionSite{kPaletteSegment, 0x0086};
constexpr ErrorSite kCountSite{kPaletteSegment, 0x009C};
constexpr ErrorSite kEntrySite{kPaletteSegment, 0x00C9};
constexpr ErrorSite kRedSite{kPaletteSegment, 0x0112};
constexpr ErrorSite kGreenSite{kPaletteSegment, 0x0151};
constexpr ErrorSite kBlueSite{kPaletteSegment, 0x0184};
constexpr ErrorSite kTextToNumberSite{kPaletteSegment, 0x0232};
constexpr ErrorSite kRoundToIntegerSite{kPaletteSegment, 0x0261};

constexpr char kHeader[] = "JASC-PAL";

// The open palette file as a byte source; a refused read is a fault with the
// code the file services give.
class DosFileSource final : public ByteSource {
 public:
  DosFileSource(platform::DosFiles& files, int handle) : files_(files), handle_(handle) {}

  std::size_t Fill(std::span<uint8_t> buffer) override {
    const platform::ReadResult result = files_.Read(handle_, buffer.data(), buffer.size());
    if (result.error != platform::FileError::kNone) throw PaletteFault{ErrorCodeOf(result.error)};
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

std::string UpperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int16_t Component(const std::string& text, ErrorSite site) {
  return At(site, [&] { return RoundHalfEven(ParseNumber(text)); });
}

}  // namespace

void LoadPalette(std::string& name) {
  if (name.find('.') == std::string::npos) name += ".pal";

  platform::DosFiles& files = ThePc().files();
  const platform::FileResult opened = files.Open(name);
  if (opened.error != platform::FileError::kNone) RaiseFatalError(ErrorCodeOf(opened.error), kOpenSite);
  // On a fatal error the file stays open; the run's end closes it.
  DosFileSource source(files, opened.handle);
  PaletteReader reader(source);

  if (UpperCased(At(kHeaderSite, [&] { return ReadTextItem(reader); })) != kHeader) {
    files.Close(opened.handle);
    return;
  }
  At(kVersionSite, [&] { return ReadTextItem(reader); });
  const int16_t count = At(kCountSite, [&] { return ReadNumberItem(reader); });

  for (int i = 0; i < count; ++i) {
    const std::array<std::string, 3> texts = SplitEntry(At(kEntrySite, [&] { return ReadTextItem(reader); }));
    // All three are converted before the entry is written, so a failing
    // entry leaves its index as it was.
    const int16_t red = Component(texts[0], kRedSite);
    const int16_t green = Component(texts[1], kGreenSite);
    const int16_t blue = Component(texts[2], kBlueSite);
    WriteColourEntry(i, ScaleComponent(red), ScaleComponent(green), ScaleComponent(blue));
  }
  files.Close(opened.handle);
}

double TextToNumber(const std::string& text) {
  return At(kTextToNumberSite, [&] { return ParseNumber(text); });
}

int16_t RoundToInteger(double value) {
  return At(kRoundToIntegerSite, [&] { return RoundHalfEven(value); });
}

}  // namespace zor
