// Decodes an animated GIF into whole composed frames with their colour
// tables, as a viewer shows them.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::testing {

// ReadGif loads the whole file, then paints each image in order onto one canvas that lasts for the
// whole loop, and copies it into a GifFrame after each. So pixels always covers the full screen,
// even where an image updates only a small rectangle. A failed open or read sets *error and
// returns no frames; success leaves *error untouched.
struct GifFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;                  // colour indices, row by row
  std::vector<std::array<uint8_t, 3>> colours;  // the table in force for this frame
  int delay_cs = 0;
};

inline std::vector<GifFrame> ReadGif(const std::string& path, std::string* error) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    *error = GifErrorString(code);
    return {};
  }
  if (DGifSlurp(gif) != GIF_OK) {
    *error = GifErrorString(gif->Error);
    // Closing frees gif, so its Error has to be read first.
    DGifCloseFile(gif, &code);
    return {};
  }
  std::vector<GifFrame> frames;
  std::vector<uint8_t> canvas(static_cast<std::size_t>(gif->SWidth * gif->SHeight), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock gcb{};
    // An image without a control block gets delay 0 and NO_TRANSPARENT_COLOR.
    DGifSavedExtensionToGCB(gif, i, &gcb);
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        uint8_t v = image.RasterBits[y * d.Width + x];
        // A transparent pixel keeps what earlier images left there, or the initial 0.
        if (gcb.TransparentColor != NO_TRANSPARENT_COLOR && v == gcb.TransparentColor) continue;
        // On a 640-wide screen, pixel (2,1) of an image at Left 10, Top 5 lands at 6 * 640 + 12 =
        // 3852.
        canvas[static_cast<std::size_t>((d.Top + y) * gif->SWidth + d.Left + x)] = v;
      }
    }
    GifFrame frame;
    frame.width = gif->SWidth;
    frame.height = gif->SHeight;
    // Copied, not moved: the next image paints over this canvas.
    frame.pixels = canvas;
    frame.delay_cs = gcb.DelayTime;
    // An image's own table wins over the shared one; with neither, colours stays empty.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int c = 0; map && c < map->ColorCount; ++c) {
      frame.colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    }
    frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &code);
  return frames;
}

}  // namespace zor::testing
