// The GIF structure written byte by byte, where there is no giflib: the same
// bytes giflib writes for the same calls, so that a recording is the same
// file on every build.
#include "host/capture/gif_file.h"

namespace zor::host {
namespace {

constexpr uint8_t kExtensionIntroducer = 0x21, kApplicationLabel = 0xFF, kGraphicControlLabel = 0xF9;
constexpr uint8_t kImageSeparator = 0x2C, kTrailer = 0x3B;
// The 640x400 canvas was shown at 4:3, so each pixel is 5 wide by 6 tall;
// the byte gives that shape as (byte + 15) / 64, its nearest being 38.
constexpr uint8_t kPixelAspectByte = 38;

void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

struct GifFile::State {
  std::vector<uint8_t>* out = nullptr;
  bool ended = false;
};

GifFile::GifFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifFile::~GifFile() = default;

std::unique_ptr<GifFile> GifFile::Begin(std::vector<uint8_t>* out, std::string*) {
  static const char kSignature[] = "GIF89a";
  out->insert(out->end(), kSignature, kSignature + 6);
  Put16(*out, Frame::kWidth);
  Put16(*out, Frame::kHeight);
  // A global table of 2^(7+1) colours, black until filled in; 8 bits of
  // colour resolution; background 0.
  out->insert(out->end(), {0x80 | 0x70 | 7, 0, kPixelAspectByte});
  out->insert(out->end(), 3 * 256, 0);
  // The application extension: NETSCAPE2.0, loop count 0 (forever).
  out->insert(out->end(), {kExtensionIntroducer, kApplicationLabel, 11});
  static const char kApplication[] = "NETSCAPE2.0";
  out->insert(out->end(), kApplication, kApplication + 11);
  out->insert(out->end(), {3, 1, 0, 0, 0});
  auto state = std::make_unique<State>();
  state->out = out;
  return std::unique_ptr<GifFile>(new GifFile(std::move(state)));
}

bool GifFile::PutImage(int left, int top, int width, int height, int delay_cs,
                       const std::array<Rgb8, 256>* local, int transparent,
                       const std::vector<uint8_t>& blocks, std::string* error) {
  if (state_->ended) {
    *error = "the GIF is already ended";
    return false;
  }
  std::vector<uint8_t>& out = *state_->out;
  // Graphic control: disposal 1 (left in place, drawn over), no user input,
  // the transparent colour if any (without one giflib still writes its
  // index as 0xFF).
  const bool has_transparent = transparent >= 0;
  out.insert(out.end(), {kExtensionIntroducer, kGraphicControlLabel, 4,
                         static_cast<uint8_t>(1 << 2 | (has_transparent ? 1 : 0))});
  Put16(out, delay_cs);
  out.insert(out.end(), {static_cast<uint8_t>(has_transparent ? transparent : 0xFF), 0});
  out.push_back(kImageSeparator);
  Put16(out, left);
  Put16(out, top);
  Put16(out, width);
  Put16(out, height);
  if (local != nullptr) {
    out.push_back(0x80 | 7);  // a local table of 2^(7+1) colours, not interlaced
    for (const Rgb8& colour : *local) out.insert(out.end(), {colour.r, colour.g, colour.b});
  } else {
    out.push_back(0);  // the global table, not interlaced
  }
  out.push_back(8);  // the LZW minimum code size
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back(0);
  return true;
}

bool GifFile::End(std::string* error) {
  if (state_->ended) {
    *error = "the GIF is already ended";
    return false;
  }
  state_->ended = true;
  state_->out->push_back(kTrailer);
  return true;
}

}  // namespace zor::host
