// Decodes an animated GIF into whole composed frames with their colour
// tables, as a viewer shows them.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::testing {

struct GifFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;                  // colour indices, row by row
  std::vector<std::array<uint8_t, 3>> colours;  // the table in force for this frame
  int delay_cs = 0;
  // The colour pixel `at` shows. A picture is exact when its colours are:
  // the recorder writes a colour that stands at several indices as one.
  std::array<uint8_t, 3> Shown(std::size_t at) const { return colours[pixels[at]]; }
};

// Hands each composed frame to `each` in turn, so that a long recording
// need not be held whole; false with the reason in `error` on failure.
template <typename Each>
bool ForEachGifFrame(const std::string& path, std::string* error, Each&& each) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    *error = GifErrorString(code);
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    *error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return false;
  }
  std::vector<uint8_t> canvas(static_cast<std::size_t>(gif->SWidth * gif->SHeight), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        uint8_t v = image.RasterBits[y * d.Width + x];
        if (gcb.TransparentColor != NO_TRANSPARENT_COLOR && v == gcb.TransparentColor) continue;
        canvas[static_cast<std::size_t>((d.Top + y) * gif->SWidth + d.Left + x)] = v;
      }
    }
    GifFrame frame;
    frame.width = gif->SWidth;
    frame.height = gif->SHeight;
    frame.pixels = canvas;
    frame.delay_cs = gcb.DelayTime;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int c = 0; map && c < map->ColorCount; ++c) {
      frame.colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    }
    each(static_cast<const GifFrame&>(frame));
  }
  DGifCloseFile(gif, &code);
  return true;
}

inline std::vector<GifFrame> ReadGif(const std::string& path, std::string* error) {
  std::vector<GifFrame> frames;
  if (!ForEachGifFrame(path, error, [&](const GifFrame& f) { frames.push_back(f); })) return {};
  return frames;
}

}  // namespace zor::testing
