// The GIF structure as giflib writes it.
#include "host/capture/gif_file.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>

namespace zor::host {
namespace {

// (38 + 15) / 64 is 0.828 and (39 + 15) / 64 is 0.844, against 5 / 6 = 0.833.
constexpr GifByteType kPixelAspectByte = 38;

// The output callback for giflib: UserData is the vector given to EGifOpen. The full count goes
// back because giflib takes any other as a failed write.
int Append(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::vector<uint8_t>*>(gif->UserData)
      ->insert(static_cast<std::vector<uint8_t>*>(gif->UserData)->end(), bytes, bytes + count);
  return count;
}

}  // namespace

// Closes the file if End has not. EGifCloseFile writes the trailer through Append, so the output
// vector must still exist when a GifFile is destroyed before End.
struct GifFile::State {
  GifFileType* gif = nullptr;
  ColorMapObject* colour_map = nullptr;
  ~State() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
    if (colour_map != nullptr) GifFreeMapObject(colour_map);
  }
};

GifFile::GifFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifFile::~GifFile() = default;

std::unique_ptr<GifFile> GifFile::Begin(std::vector<uint8_t>* out, std::string* error) {
  auto state = std::make_unique<State>();
  int code = 0;
  GifFileType* gif = state->gif = EGifOpen(out, &Append, &code);
  if (gif == nullptr) {
    *error = GifErrorString(code);
    return nullptr;
  }
  // With no colours given the map starts zeroed, which makes the global table black.
  state->colour_map = GifMakeMapObject(256, nullptr);
  if (state->colour_map == nullptr) {
    *error = std::strerror(ENOMEM);
    return nullptr;
  }
  // Has to come before EGifPutScreenDesc, which writes the signature.
  EGifSetGifVersion(gif, true);
  // Sub-block id 1, then the loop count 0 as 16 bits, low byte first.
  static const unsigned char kLoopForever[3] = {1, 0, 0};
  // The 640x400 canvas was shown at 4:3, so each pixel is 5 wide by 6 tall;
  // the byte gives that shape as (byte + 15) / 64, its nearest being 38.
  gif->AspectByte = kPixelAspectByte;
  // The 6-byte signature and the 7-byte screen descriptor put the table at 13, which is
  // kGlobalTableAt.
  if (EGifPutScreenDesc(gif, Frame::kWidth, Frame::kHeight, 8, 0, state->colour_map) == GIF_ERROR ||
      EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    *error = GifErrorString(gif->Error);
    return nullptr;
  }
  return std::unique_ptr<GifFile>(new GifFile(std::move(state)));
}

bool GifFile::PutImage(int left, int top, int width, int height, int delay_cs,
                       const std::array<Rgb8, 256>* local, int transparent,
                       const std::vector<uint8_t>& blocks, std::string* error) {
  GifFileType* gif = state_->gif;
  if (gif == nullptr) {
    *error = "the GIF is already ended";
    return false;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = delay_cs;
  control.TransparentColor = transparent < 0 ? NO_TRANSPARENT_COLOR : transparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  // giflib copies the map for the screen and for an image, so this one can be refilled for each
  // frame without changing the global table.
  if (local != nullptr) {
    for (int i = 0; i < 256; ++i)
      state_->colour_map->Colors[i] = {(*local)[i].r, (*local)[i].g, (*local)[i].b};
  }
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
      EGifPutImageDesc(gif, left, top, width, height, false, local ? state_->colour_map : nullptr) ==
          GIF_ERROR) {
    *error = GifErrorString(gif->Error);
    return false;
  }
  // The pixels as the helpers compressed them (the same codes as giflib's
  // own), handed to giflib block by block.
  bool ok = true;
  // blocks[at] is a sub-block's length byte, so the next begins that many plus one further on:
  // with lengths 255 and 10, at goes 0, 256, 267 and the loop ends.
  for (std::size_t at = 0; ok && at < blocks.size(); at += blocks[at] + 1u) {
    ok = (at == 0 ? EGifPutCode(gif, 8, &blocks[at]) : EGifPutCodeNext(gif, &blocks[at])) != GIF_ERROR;
  }
  if (!ok || EGifPutCodeNext(gif, nullptr) == GIF_ERROR) {
    *error = GifErrorString(gif->Error);
    return false;
  }
  return true;
}

bool GifFile::End(std::string* error) {
  if (state_->gif == nullptr) {
    *error = "the GIF is already ended";
    return false;
  }
  int code = 0;
  const bool ok = EGifCloseFile(state_->gif, &code) != GIF_ERROR;
  // Null marks the file as ended: PutImage and a second End then refuse, and the destructor of
  // State does not close it again.
  state_->gif = nullptr;  // freed by EGifCloseFile either way
  if (!ok) *error = GifErrorString(code);
  return ok;
}

}  // namespace zor::host
