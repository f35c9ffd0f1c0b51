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

  if (UpperCased(At(kSitePaletteHeader, [&] { return ReadTextItem(reader); })) != kHeader) {
    // Ignored, as the format has it; most often a file saved with LF line
    // ends, so the user is told.
    ThePc().dos().Explain(name +
                          " is not a JASC-PAL file with CR LF line ends: the default colours are used");
    files.Close(opened.handle);
    return;
  }
  At(kSitePaletteVersion, [&] { return ReadTextItem(reader); });
  const int16_t count = At(kSitePaletteCount, [&] { return ReadNumberItem(reader); });

  for (int i = 0; i < count; ++i) {
    const std::array<std::string, 3> texts =
        SplitEntry(At(kSitePaletteEntry, [&] { return ReadTextItem(reader); }));
    // All three are converted before the entry is written, so a failing
    // entry leaves its index as it was.
    // A failure is reported at the statement of the component in progress.
    const int16_t red = RoundToInteger(TextToNumber(texts[0], kSitePaletteRed), kSitePaletteRed);
    const int16_t green = RoundToInteger(TextToNumber(texts[1], kSitePaletteGreen), kSitePaletteGreen);
    const int16_t blue = RoundToInteger(TextToNumber(texts[2], kSitePaletteBlue), kSitePaletteBlue);
    WriteColourEntry(i, ScaleComponent(red), ScaleComponent(green), ScaleComponent(blue));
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
