#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fire/fire.h"
#include "host/capture/apng.h"
#include "host/capture/encoder_pool.h"
#include "host/capture/gif_recorder.h"
#include "host/capture/key_recording.h"
#include "host/capture/lzw.h"
#include "host/capture/recording.h"
#include "host/frame/frame.h"
#include "host/none/none_host.h"
#include "host/present/presenter.h"
#include "platform/font/font.h"
#include "platform/pc.h"
#include "tests/e2e/apng_frames.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_folder.h"

namespace zor::host {
namespace {

using platform::Vga;

// --- Frame::Rendered -------------------------------------------------------

TEST(FrameImage, GraphicsPixelsAreDoubledBothWays) {
  Vga vga;
  vga.SetMode(platform::kModeGraphics);
  for (int i = 0; i < platform::kGraphicsBytes; ++i)
    vga.Pixels()[i] = static_cast<uint8_t>(i * 7 + i / 320 * 13);
  const std::unique_ptr<Frame> taken = TakeFrame(vga);
  const Image* frame = &taken->Rendered();
  for (int y = 0; y < Frame::kHeight; ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      ASSERT_EQ(frame->pixels[y * Frame::kWidth + x], vga.Pixels()[(y / 2) * 320 + x / 2]) << x << "," << y;
    }
  }
}

TEST(FrameImage, PaletteIsTheColourTableWidenedToEightBits) {
  Vga vga;
  vga.SetMode(platform::kModeGraphics);
  struct Case {
    uint8_t dac, wide;
  };
  const Case cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  vga.OutPort(platform::kDacWriteIndexPort, 100);
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) vga.OutPort(platform::kDacDataPort, c.dac);
  }
  const std::unique_ptr<Frame> taken = TakeFrame(vga);
  const Image* frame = &taken->Rendered();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const uint8_t w = cases[i].wide;
    EXPECT_EQ(frame->palette[100 + i], (Rgb8{w, w, w})) << "DAC value " << int(cases[i].dac);
  }
  // Entries left alone keep the default colours: EGA brown, 2Ah 15h 00h.
  EXPECT_EQ(frame->palette[6], (Rgb8{0xAA, 0x55, 0x00}));
}

// One cell drawn in a text mode; everything else stays blank (space in
// attribute 07h, which shows colour index 0).
struct TextCase {
  const char* name;
  uint8_t mode;
  int rows;
  int row, column;
  uint8_t ch, attribute;
  uint8_t foreground, background;  // the colour indices the VGA shows for them
  int x0, y0, width, height;       // where the cell lands on the canvas
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RenderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RenderText, CellShowsItsGlyphInItsColours) {
  const TextCase& c = GetParam();
  Vga vga;
  vga.SetMode(c.mode);
  if (c.rows != 25) vga.SetTextRows(c.rows);
  vga.WriteCell(c.row, c.column, c.ch, c.attribute);
  const std::unique_ptr<Frame> taken = TakeFrame(vga);
  const Image* frame = &taken->Rendered();

  const bool small_font = c.rows > 25;
  for (int y = 0; y < Frame::kHeight; ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      uint8_t expected = 0;
      if (x >= c.x0 && x < c.x0 + c.width && y >= c.y0 && y < c.y0 + c.height) {
        const int line = y - c.y0, bit = (x - c.x0) * 8 / c.width;
        const uint8_t row_bits =
            small_font ? platform::Font8x8()[c.ch][line] : platform::Font8x16()[c.ch][line];
        expected = (row_bits & (0x80 >> bit)) ? c.foreground : c.background;
      }
      ASSERT_EQ(frame->pixels[y * Frame::kWidth + x], expected) << x << "," << y;
    }
  }
}

// Text-mode attribute colours select palette registers: 0-5 and 7 as they
// are, brown (6) 14h, the bright ones 38h-3Fh. Attribute bit 7 is blink.
INSTANTIATE_TEST_SUITE_P(
    Modes, RenderText,
    ::testing::Values(
        TextCase{"YellowOnBlueTopLeft", 3, 25, 0, 0, 'A', 0x1E, 0x3E, 0x01, 0, 0, 8, 16},
        TextCase{"BlinkingBrownBottomRight", 3, 25, 24, 79, 0xC9, 0x86, 0x14, 0x00, 632, 384, 8, 16},
        TextCase{"BlackOnGrey", 3, 25, 12, 40, 'g', 0x70, 0x00, 0x07, 320, 192, 8, 16},
        TextCase{"DarkGreyOnGreyBlinking", 3, 25, 3, 3, 'Z', 0xF8, 0x38, 0x07, 24, 48, 8, 16},
        TextCase{"FortyColumnsAreDoubleWidth", 1, 25, 2, 39, 'A', 0x2C, 0x3C, 0x02, 624, 32, 16, 16},
        TextCase{"FiftyRowsUseTheSmallFont", 3, 50, 49, 0, 'A', 0x4A, 0x3A, 0x04, 0, 392, 8, 8}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Every text row gets a band of canvas lines, in order, as even as 400
// lines allow.
TEST(FrameImage, TextRowsFillTheCanvasHeight) {
  for (int rows : {25, 43, 50}) {
    Vga vga;
    vga.SetMode(platform::kModeText80);
    vga.SetTextRows(rows);
    for (int r = 0; r < rows; ++r) vga.WriteCell(r, 0, 0xDB, static_cast<uint8_t>(r % 2 ? 0x0F : 0x01));
    const std::unique_ptr<Frame> taken = TakeFrame(vga);
    const Image* frame = &taken->Rendered();
    std::vector<int> bands;
    for (int y = 0; y < Frame::kHeight; ++y) {
      const bool starts =
          y == 0 || frame->pixels[y * Frame::kWidth] != frame->pixels[(y - 1) * Frame::kWidth];
      if (starts) bands.push_back(0);
      ++bands.back();
    }
    ASSERT_EQ(static_cast<int>(bands.size()), rows) << rows << " rows";
    for (int height : bands) {
      EXPECT_GE(height, Frame::kHeight / rows) << rows << " rows";
      EXPECT_LE(height, (Frame::kHeight + rows - 1) / rows) << rows << " rows";
    }
  }
}

// --- GifRecorder ------------------------------------------------------------

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodedGif {
  int width = 0, height = 0;
  int aspect_byte = 0;
  bool loops_forever = false;
  // What a viewer shows after each frame: the colours each frame painted,
  // kept where later frames left the canvas alone or made it transparent.
  std::vector<std::vector<Rgb8>> pictures;
  std::vector<std::array<Rgb8, 256>> palettes;
  std::vector<std::vector<uint8_t>> rasters;  // each image's own pixels, as colour indices
  std::vector<int> delays_cs;
  std::vector<GifImageDesc> rects;
  std::vector<bool> local_table;  // whether the frame brings a table of its own
};

void Decode(const std::string& path, DecodedGif* out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(
      gif, [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  out->width = gif->SWidth;
  out->height = gif->SHeight;
  out->aspect_byte = gif->AspectByte;
  std::vector<Rgb8> shown(static_cast<std::size_t>(gif->SWidth * gif->SHeight));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1 &&
          next.Bytes[1] == 0 && next.Bytes[2] == 0) {
        out->loops_forever = true;
      }
    }
    const GifImageDesc& desc = image.ImageDesc;
    ASSERT_LE(desc.Left + desc.Width, gif->SWidth);
    ASSERT_LE(desc.Top + desc.Height, gif->SHeight);
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->ColorCount, 256);
    std::array<Rgb8, 256> palette;
    for (int c = 0; c < 256; ++c)
      palette[c] = {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue};
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const std::size_t at = static_cast<std::size_t>((desc.Top + y) * gif->SWidth + desc.Left + x);
        const uint8_t value = image.RasterBits[y * desc.Width + x];
        if (control.TransparentColor != NO_TRANSPARENT_COLOR && value == control.TransparentColor) continue;
        shown[at] = palette[value];
      }
    }
    out->pictures.push_back(shown);
    out->palettes.push_back(palette);
    out->rasters.emplace_back(image.RasterBits, image.RasterBits + desc.Width * desc.Height);
    // Each frame must be drawn over the last, not cleared.
    EXPECT_TRUE(control.DisposalMode == DISPOSE_DO_NOT || control.DisposalMode == DISPOSAL_UNSPECIFIED);
    out->delays_cs.push_back(control.DelayTime);
    out->rects.push_back(desc);
    out->local_table.push_back(desc.ColorMap != nullptr);
  }
}

std::vector<uint8_t> PixelsOf(const Image& frame) { return {frame.pixels.begin(), frame.pixels.end()}; }

// The colours `frame` shows, pixel by pixel.
std::vector<Rgb8> ColoursOf(const Image& frame) {
  std::vector<Rgb8> colours;
  colours.reserve(frame.pixels.size());
  for (uint8_t index : frame.pixels) colours.push_back(frame.palette[index]);
  return colours;
}

void Paint(Image& frame, int left, int top, int width, int height, uint8_t value) {
  for (int y = top; y < top + height; ++y) {
    std::fill_n(&frame.pixels[y * Frame::kWidth + left], width, value);
  }
}

// --- LzwEncoder ---------------------------------------------------------------

// One image of `width` x `height` pixels as giflib writes the whole file,
// its pixels compressed by giflib itself or by LzwEncoder.
std::vector<uint8_t> GifOfImage(const std::vector<uint8_t>& pixels, int width, int height, bool ours) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* bytes, int count) {
        auto* o = static_cast<std::vector<uint8_t>*>(g->UserData);
        o->insert(o->end(), bytes, bytes + count);
        return count;
      },
      &error);
  EXPECT_NE(gif, nullptr);
  if (gif == nullptr) return out;
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  if (ours) {
    LzwEncoder lzw;
    lzw.Begin();
    for (int y = 0; y < height; ++y) lzw.Add(&pixels[static_cast<std::size_t>(y * width)], width);
    lzw.End();
    const std::vector<uint8_t>& blocks = lzw.blocks();
    for (std::size_t at = 0; at < blocks.size(); at += blocks[at] + 1u) {
      EXPECT_GE(blocks[at], 1);
      EXPECT_EQ(at == 0 ? EGifPutCode(gif, 8, &blocks[at]) : EGifPutCodeNext(gif, &blocks[at]), GIF_OK);
    }
    EXPECT_EQ(EGifPutCodeNext(gif, nullptr), GIF_OK);
  } else {
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(EGifPutLine(gif, const_cast<uint8_t*>(&pixels[static_cast<std::size_t>(y * width)]), width),
                GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, nullptr), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

// The same codes as giflib's, so the same bytes: from the smallest image to
// ones whose strings fill the code table again and again, and a recorded
// fire band.
TEST(LzwEncoder, WritesTheSameBytesAsGiflib) {
  struct Image {
    const char* name;
    int width, height;
    std::vector<uint8_t> pixels;
  };
  std::vector<Image> images;
  images.push_back({"one pixel", 1, 1, {7}});
  images.push_back({"one colour", 640, 400, std::vector<uint8_t>(640 * 400, 200)});
  std::vector<uint8_t> noise(640 * 400), ramp(640 * 400), two(640 * 400);
  uint32_t state = 12345;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    noise[i] = static_cast<uint8_t>(state >> 24);
    ramp[i] = static_cast<uint8_t>(i / 640 + i % 640);
    two[i] = static_cast<uint8_t>((state >> 31) * 255);
  }
  images.push_back({"noise, every byte", 640, 400, noise});
  images.push_back({"two colours at random", 640, 400, two});
  images.push_back({"diagonal ramp", 640, 400, ramp});
  images.push_back({"odd size", 333, 7, std::vector<uint8_t>(noise.begin(), noise.begin() + 333 * 7)});
  // The fire band as the recorder sees it: each pixel doubled both ways.
  FireBlock block{};
  RandomState random;
  for (int i = 0; i < 600; ++i) FireStepOn(block, random);
  std::vector<uint8_t> band(640 * 98);
  for (int y = 0; y < 98; ++y) {
    for (int x = 0; x < 640; ++x) band[y * 640 + x] = block[kImageHeaderBytes + (y / 2) * kFireWidth + x / 2];
  }
  images.push_back({"fire band", 640, 98, band});

  for (const Image& image : images) {
    const std::vector<uint8_t> theirs = GifOfImage(image.pixels, image.width, image.height, false);
    const std::vector<uint8_t> ours = GifOfImage(image.pixels, image.width, image.height, true);
    ASSERT_GT(theirs.size(), 0u);
    auto [mine, other] = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    EXPECT_TRUE(mine == ours.end() && other == theirs.end())
        << image.name << ": " << ours.size() << " bytes against giflib's " << theirs.size()
        << ", first difference at byte " << (mine - ours.begin());
  }
}

// Jobs come back in the order they went in, each compressed as the encoder
// alone compresses it, with helpers or without.
TEST(EncoderPool, GivesBackEveryJobInOrderCompressed) {
  std::vector<std::vector<uint8_t>> images;
  uint32_t state = 99;
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(200 * (1 + i % 5)));
    for (uint8_t& p : pixels) {
      state = state * 1664525u + 1013904223u;
      p = static_cast<uint8_t>((state >> 24) % static_cast<uint32_t>(2 + i * 10));
    }
    images.push_back(pixels);
  }
  for (int helpers : {0, 1, 3}) {
    EncoderPool pool(helpers);
    std::vector<std::vector<uint8_t>> got;
    for (const std::vector<uint8_t>& pixels : images) {
      auto job = std::make_unique<EncodeJob>();
      job->width = 200;
      job->height = static_cast<int>(pixels.size() / 200);
      job->pixels = pixels;
      pool.Submit(std::move(job));
      if (pool.Queued() > 4) got.push_back(pool.TakeOldest(true)->compressed);
    }
    while (std::unique_ptr<EncodeJob> job = pool.TakeOldest(true)) got.push_back(job->compressed);
    EXPECT_EQ(pool.Queued(), 0u);
    ASSERT_EQ(got.size(), images.size()) << helpers << " helpers";
    for (std::size_t i = 0; i < images.size(); ++i) {
      LzwEncoder alone;
      alone.Begin();
      alone.Add(images[i].data(), images[i].size());
      alone.End();
      EXPECT_EQ(got[i], alone.blocks()) << helpers << " helpers, job " << i;
    }
  }
}

// Frames each made from the one before: Next() copies the last (or starts
// from a black one) for the caller to change.
struct FrameChain {
  std::vector<std::unique_ptr<Image>> frames;
  Image& Next() {
    frames.push_back(std::make_unique<Image>(frames.empty() ? Image{} : *frames.back()));
    return *frames.back();
  }
};

// `frames` recorded a tenth of a second apart into a GIF, decoded again.
void RecordAndDecode(const std::vector<std::unique_ptr<Image>>& frames, DecodedGif* gif) {
  const testing::TempFolder folder;
  const std::string path = folder / "run.gif";
  std::string error;
  auto recorder = GifRecorder::Open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  for (std::size_t i = 0; i < frames.size(); ++i)
    recorder->AddFrame(*frames[i], 0.1 * static_cast<double>(i));
  recorder->Finish();
  EXPECT_EQ(recorder->WriteError(), "");
  ASSERT_NO_FATAL_FAILURE(Decode(path, gif));
}

TEST(GifRecorder, FramesDecodeToTheSamePicturesAndColours) {
  // Each frame after the first changes the one before in its own way, since
  // the recorder stores only what changed while the colours stay.
  FrameChain chain;
  const std::vector<std::unique_ptr<Image>>& frames = chain.frames;
  Image& first = chain.Next();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i)
    first.pixels[i] = static_cast<uint8_t>(i % 251 ^ i / 640);
  for (int c = 0; c < 256; ++c) first.palette[c] = {uint8_t(c), uint8_t(255 - c), uint8_t(c * 3)};
  Paint(chain.Next(), 100, 300, 40, 60, 7);                    // a rectangle in the middle
  chain.Next();                                                // nothing changed
  for (Rgb8& colour : chain.Next().palette) colour.g ^= 0x55;  // same pixels in other colours
  Image& corners = chain.Next();
  corners.pixels[0] = 1;
  corners.pixels[Frame::kWidth * Frame::kHeight - 1] = 2;
  chain.Next().pixels[Frame::kWidth * Frame::kHeight - 1] = 3;  // one pixel, bottom right
  Paint(chain.Next(), 0, 150, Frame::kWidth, 49, 200);          // a band of whole rows

  DecodedGif gif;
  ASSERT_NO_FATAL_FAILURE(RecordAndDecode(frames, &gif));
  EXPECT_EQ(gif.width, Frame::kWidth);
  EXPECT_EQ(gif.height, Frame::kHeight);
  EXPECT_TRUE(gif.loops_forever);
  // Pixels 5 wide by 6 tall, so that decoders that honour the byte show the
  // canvas at 4:3: width / height = (byte + 15) / 64, within a step of 1/64.
  ASSERT_NE(gif.aspect_byte, 0);
  const double shown_shape = Frame::kWidth * ((gif.aspect_byte + 15) / 64.0) / Frame::kHeight;
  EXPECT_NEAR(shown_shape, 4.0 / 3.0, Frame::kWidth / 64.0 / Frame::kHeight / 2);
  ASSERT_EQ(gif.pictures.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(gif.pictures[i] == ColoursOf(*frames[i])) << "frame " << i;
    EXPECT_TRUE(gif.palettes[i] == frames[i]->palette) << "frame " << i;
  }
  // The changed rectangle alone is stored when the colours stay the same.
  EXPECT_EQ(gif.rects[1].Left, 100);
  EXPECT_EQ(gif.rects[1].Top, 300);
  EXPECT_EQ(gif.rects[1].Width, 40);
  EXPECT_EQ(gif.rects[1].Height, 60);
  EXPECT_EQ(gif.rects[2].Width * gif.rects[2].Height, 1);
  EXPECT_EQ(gif.rects[3].Width * gif.rects[3].Height, Frame::kWidth * Frame::kHeight);
  EXPECT_EQ(gif.rects[6].Top, 150);
  EXPECT_EQ(gif.rects[6].Height, 49);
  // One global table, the first frame's colours; a table of its own only
  // for the frames in other colours.
  EXPECT_EQ(gif.local_table, (std::vector<bool>{false, false, false, true, true, true, true}));
}

// A palette may give one colour to several indices (the fire's darkest
// values are all black): the file shows the same colours, each written as
// the first index that has it, so that LZW sees one value where the picture
// has one colour, and a frame that changes only indices of one colour stores
// nothing of them.
TEST(GifRecorder, OneColourAtSeveralIndicesIsWrittenAsOne) {
  FrameChain chain;
  const std::vector<std::unique_ptr<Image>>& frames = chain.frames;
  Image& first = chain.Next();
  for (int c = 0; c < 256; ++c) first.palette[c] = {uint8_t(c / 2), uint8_t(c / 2), 0};  // 2k and 2k+1 alike
  uint32_t noise = 7;
  for (uint8_t& p : first.pixels) p = static_cast<uint8_t>((noise = noise * 1664525 + 1013904223) >> 24);
  for (uint8_t& p : chain.Next().pixels) p ^= 1;  // every pixel at the other index of its colour
  Image& moved = chain.Next();
  for (uint8_t& p : moved.pixels) p ^= 1;
  Paint(moved, 100, 300, 40, 60, 200);  // and a rectangle in another colour
  Image& twin = chain.Next();           // all one colour, at two indices at random
  for (uint8_t& p : twin.pixels) p = static_cast<uint8_t>(6 + ((noise = noise * 1664525 + 1013904223) >> 31));
  for (Rgb8& colour : twin.palette) colour.b = 9;  // in colours of its own: the whole frame

  DecodedGif gif;
  ASSERT_NO_FATAL_FAILURE(RecordAndDecode(frames, &gif));
  ASSERT_EQ(gif.pictures.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(gif.pictures[i] == ColoursOf(*frames[i])) << "frame " << i;
    EXPECT_TRUE(gif.palettes[i] == frames[i]->palette) << "frame " << i;
    EXPECT_TRUE(
        std::all_of(gif.rasters[i].begin(), gif.rasters[i].end(), [](uint8_t p) { return p % 2 == 0; }))
        << "frame " << i << " has a pixel at the second index of its colour";
  }
  EXPECT_EQ(gif.rects[1].Width * gif.rects[1].Height, 1) << "no colour changed";
  EXPECT_EQ(gif.rects[2].Left, 100);
  EXPECT_EQ(gif.rects[2].Top, 300);
  EXPECT_EQ(gif.rects[2].Width, 40);
  EXPECT_EQ(gif.rects[2].Height, 60);
  EXPECT_EQ(gif.rects[3].Width * gif.rects[3].Height, Frame::kWidth * Frame::kHeight);
}

// The delays the recorder should give frames shown at these times: at least
// kMinDelayCs, and otherwise each ends where the next frame's time falls.
std::vector<int> ExpectedDelays(const std::vector<double>& seconds) {
  std::vector<int> delays;
  long long emitted = 0;
  for (std::size_t i = 0; i + 1 < seconds.size(); ++i) {
    const long long target = std::llround((seconds[i + 1] - seconds[0]) * 100);
    const long long delay = std::clamp<long long>(target - emitted, GifRecorder::kMinDelayCs, 65535);
    delays.push_back(static_cast<int>(delay));
    emitted += delay;
  }
  delays.push_back(GifRecorder::kFinalDelayCs);
  return delays;
}

struct PaceCase {
  const char* name;
  std::vector<double> seconds;
  // Frames no closer than the shortest delay: each starts at its own time.
  bool at_run_time;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class GifPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(GifPace, DelaysKeepTheRunsPace) {
  const std::vector<double>& seconds = GetParam().seconds;
  const testing::TempFolder folder;
  const std::string path = folder / "run.gif";
  std::string error;
  auto recorder = GifRecorder::Open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  auto frame = std::make_unique<Image>();
  frame->pixels.fill(0);
  frame->palette.fill({});
  frame->palette[1] = {255, 255, 255};
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    frame->pixels[i] = 1;  // every frame a little different
    recorder->AddFrame(*frame, seconds[i]);
  }
  recorder->Finish();

  DecodedGif gif;
  ASSERT_NO_FATAL_FAILURE(Decode(path, &gif));
  EXPECT_EQ(gif.delays_cs, ExpectedDelays(seconds));
  for (int delay : gif.delays_cs) EXPECT_GE(delay, GifRecorder::kMinDelayCs);
  // Whenever frames come no faster than 50 a second the recording is at the
  // run's time: each frame starts at its own time, to the hundredth.
  if (GetParam().at_run_time) {
    int start_cs = 0;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      EXPECT_EQ(start_cs, std::lround((seconds[i] - seconds[0]) * 100)) << "frame " << i;
      start_cs += gif.delays_cs[i];
    }
  }
}

std::vector<double> Times(int count, double start, double step) {
  std::vector<double> t;
  for (int i = 0; i < count; ++i) t.push_back(start + step * i);
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Timings, GifPace,
    ::testing::Values(
        // 1/30 s does not divide into hundredths: delays of 3 and 4 that add up.
        PaceCase{"Steady30PerSecond", Times(61, 1234.5, 1.0 / 30), true},
        PaceCase{"FasterThanGifsCanShow", Times(40, 0.0, 0.001), false},
        // A burst, a pause that the delays catch up with, then steady frames.
        PaceCase{"BurstThenPause", {5.0, 5.001, 5.002, 5.003, 6.0, 6.004, 6.5, 6.52, 6.54}, false},
        // Longer than one delay can hold: the rest is carried to the next.
        PaceCase{"PauseLongerThanADelay", {0.0, 700.0, 701.0, 701.5}, false},
        PaceCase{"SingleFrame", {3.0}, true}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

TEST(GifRecorder, DestructorFinishesTheFile) {
  const testing::TempFolder folder;
  const std::string path = folder / "run.gif";
  std::string error;
  auto recorder = GifRecorder::Open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  auto frame = std::make_unique<Image>();
  frame->pixels.fill(9);
  frame->palette.fill({1, 2, 3});
  recorder->AddFrame(*frame, 0);
  recorder->AddFrame(*frame, 1);
  recorder.reset();
  DecodedGif gif;
  ASSERT_NO_FATAL_FAILURE(Decode(path, &gif));
  EXPECT_EQ(gif.delays_cs, (std::vector<int>{100, GifRecorder::kFinalDelayCs}));
}

// Only a regular file or a new name is a target; nothing is left behind by
// a refusal.
TEST(GifRecorder, OpenFailsWithTheReason) {
  const testing::TempFolder folder;
  const std::string dir = folder.path().string();
  std::filesystem::create_directories(dir + "/run.gif");
  ASSERT_EQ(mkfifo((dir + "/fifo.gif").c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir + "/no_such_dir/run.gif", std::strerror(ENOENT)},
      {dir + "/run.gif", "not a regular file"},
      {dir + "/fifo.gif", "not a regular file"},  // refused without waiting for a reader
      {"/dev/full", "not a regular file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(GifRecorder::Open(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"fifo.gif", "run.gif"}));
}

// Until Finish the target is untouched; an existing file keeps its
// permissions in the recording that replaces it.
TEST(GifRecorder, TargetChangesOnlyWhenTheRecordingIsComplete) {
  const testing::TempFolder folder;
  const std::string path = folder / "run.gif";
  { std::ofstream(path) << "older"; }
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string error;
  auto recorder = GifRecorder::Open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  auto frame = std::make_unique<Image>();
  recorder->AddFrame(*frame, 0);
  recorder->AddFrame(*frame, 1);
  EXPECT_EQ(ReadAll(path), "older");
  recorder->Finish();
  EXPECT_EQ(recorder->WriteError(), "");
  DecodedGif gif;
  ASSERT_NO_FATAL_FAILURE(Decode(path, &gif));
  EXPECT_EQ(gif.pictures.size(), 2u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write that fails mid-recording (a file-size limit, ignored as a signal)
// is reported once, removes the partial file and leaves the older one.
TEST(GifRecorder, FailedRecordingLeavesTheOlderFile) {
  const testing::TempFolder folder;
  const std::string dir = folder.path().string();
  const std::string path = dir + "/run.gif";
  { std::ofstream(path) << "older"; }
  std::string error;
  auto recorder = GifRecorder::Open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto frame = std::make_unique<Image>();
  for (int c = 0; c < 256; ++c) frame->palette[c] = {uint8_t(c), 0, 0};
  uint32_t noise = 1;
  for (int i = 0; i < 40; ++i) {  // noise does not compress: far beyond the limit
    for (uint8_t& p : frame->pixels) p = static_cast<uint8_t>((noise = noise * 1664525 + 1013904223) >> 24);
    recorder->AddFrame(*frame, i);
  }
  recorder->Finish();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(recorder->WriteError(), "cannot write the recording " + path + ": " + std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(path), "older");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, (std::vector<std::string>{"run.gif"}));
}

// --- Recording every frame the PC draws -----------------------------------

// The inner host puts the start-up screen back after showing the final one,
// so a recording must take the final screen before the host's turn.
class ScreenChangingHost : public testing::FakeHost {
 public:
  int final_screens = 0;
  void ShowFinalScreen(platform::Pc& pc) override {
    ++final_screens;
    pc.vga.SetMode(platform::kModeText80);
  }
};

struct RecordingRun {
  std::vector<std::vector<Rgb8>> drawn;  // the colours shown at each frame's end
  std::vector<double> due;
  std::vector<Rgb8> final_screen;
  // What the file holds: the colours a viewer shows after each frame, and its delay.
  std::vector<std::vector<Rgb8>> pictures;
  std::vector<double> delays_s;
  std::vector<testing::ApngFrame> apng;  // for a .png, the frames as read
};

// Runs `frames` frames of different pictures on a PC of speed `fps` with a
// clock that moves only as the PC waits, through a host that records to
// `name` (.gif or .png), then ends as a run does, `final_after_s` after the
// last frame. `work_s` is each frame's own time.
void RecordRun(const std::string& name, double fps, int frames, double work_s, double final_after_s,
               RecordingRun* run) {
  const testing::TempFolder folder;
  const std::string path = folder / name;
  std::string error;
  const RecordFormat format = name.ends_with(".gif") ? RecordFormat::kGif : RecordFormat::kApng;
  std::unique_ptr<Recording> recording = OpenRecording(path, format, &error);
  ASSERT_NE(recording, nullptr) << error;
  ScreenChangingHost inner;
  FrameTaker frames_taken;
  RecordingHost host(inner, frames_taken, recording.get());
  testing::FakeMonotonic clock;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = fps});
  pc.vga.SetMode(platform::kModeGraphics);
  for (int i = 0; i < frames; ++i) {
    host.PollKeys(pc);
    std::fill_n(pc.vga.Pixels().begin() + 150 * 320, 320 * (1 + i % 40), static_cast<uint8_t>(40 + i));
    clock.now += work_s;
    pc.FinishFrame();
    run->drawn.push_back(ColoursOf(TakeFrame(pc.vga)->Rendered()));
    run->due.push_back(clock.now);
  }
  host.WaitForKey(pc);
  clock.now += final_after_s;
  pc.vga.Pixels()[0] = 99;  // drawn after the last frame, seen only at the end
  run->final_screen = ColoursOf(TakeFrame(pc.vga)->Rendered());
  host.ShowFinalScreen(pc);
  host.Leave(pc);
  EXPECT_EQ(recording->WriteError(), "");
  EXPECT_EQ(inner.blits, frames);
  EXPECT_EQ(inner.polls, frames);
  EXPECT_EQ(inner.waits, 1);
  EXPECT_EQ(inner.final_screens, 1);
  EXPECT_TRUE(inner.left);
  if (name.ends_with(".gif")) {
    DecodedGif gif;
    ASSERT_NO_FATAL_FAILURE(Decode(path, &gif));
    run->pictures = gif.pictures;
    for (int cs : gif.delays_cs) run->delays_s.push_back(cs / 100.0);
  } else {
    testing::Apng apng = testing::ReadApng(path, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(apng.declared_frames, apng.frames.size());
    for (const testing::ApngFrame& f : apng.frames) {
      std::vector<Rgb8> picture;
      for (std::size_t at = 0; at < static_cast<std::size_t>(f.width * f.height); ++at) {
        const std::array<uint8_t, 3> c = f.Shown(at);
        picture.push_back({c[0], c[1], c[2]});
      }
      run->pictures.push_back(picture);
      run->delays_s.push_back(static_cast<double>(f.delay_num) / f.delay_den);
    }
    run->apng = apng.frames;
  }
}

// The recording key: a press starts an APNG in the capture folder, lit on
// the PC while it runs, and the next finishes it under the first screenshot
// name free then (a zor-0001.png already there is left alone), holding
// exactly the frames from one press to the other; one still running as the
// run ends takes the final screen and is finished too.
TEST(RecordingHost, TheRecordKeyRecordsFromPressToPressUnderTheNextFreeName) {
  const testing::TempFolder folder;
  { std::ofstream(folder / "zor-0001.png") << "a screenshot"; }
  std::FILE* said = std::tmpfile();
  ASSERT_NE(said, nullptr);
  KeyRecording keyed(folder.path().string(), said);
  ScreenChangingHost inner;
  FrameTaker frames;
  RecordingHost host(inner, frames, nullptr, &keyed);
  testing::FakeMonotonic clock;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 70});
  pc.vga.SetMode(platform::kModeGraphics);
  std::vector<std::vector<uint8_t>> drawn;
  std::vector<bool> lit;
  for (int i = 0; i < 40; ++i) {
    if (i == 10 || i == 25 || i == 35)
      pc.PressRecordKey();  // the first two: one recording; the third: another
    host.PollKeys(pc);
    std::fill_n(pc.vga.Pixels().begin() + 150 * 320, 320 * (1 + i % 40), static_cast<uint8_t>(40 + i));
    clock.now += 0.001;
    pc.FinishFrame();
    drawn.push_back(PixelsOf(TakeFrame(pc.vga)->Rendered()));
    lit.push_back(pc.RecordingLight());
  }
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(lit[i], (i >= 10 && i < 25) || i >= 35) << "the light at frame " << i;
  EXPECT_FALSE(std::filesystem::exists(folder / "zor-0003.png")) << "named before it was finished";
  pc.vga.Pixels()[0] = 99;
  const std::vector<uint8_t> final_screen = PixelsOf(TakeFrame(pc.vga)->Rendered());
  host.ShowFinalScreen(pc);
  host.Leave(pc);
  EXPECT_EQ(ReadAll(folder / "zor-0001.png"), "a screenshot");
  std::string error;
  const testing::Apng first = testing::ReadApng(folder / "zor-0002.png", &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(first.frames.size(), 15u) << "frames 10 to 24";
  for (int i = 0; i < 15; ++i) {
    EXPECT_TRUE(first.frames[i].pixels == drawn[10 + i]) << "frame " << 10 + i;
    // Each for its frame time; the last stays up before the animation starts over.
    const double delay = static_cast<double>(first.frames[i].delay_num) / first.frames[i].delay_den;
    if (i < 14) {
      EXPECT_DOUBLE_EQ(delay, 1.0 / 70) << "frame " << 10 + i;
    }
  }
  const testing::Apng second = testing::ReadApng(folder / "zor-0003.png", &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(second.frames.size(), 6u) << "frames 35 to 39, then the final screen";
  EXPECT_TRUE(second.frames[0].pixels == drawn[35]);
  EXPECT_TRUE(second.frames[5].pixels == final_screen);
  EXPECT_FALSE(keyed.Failed());
  std::rewind(said);
  char line[512] = {};
  std::string lines;
  while (std::fgets(line, sizeof line, said)) lines += line;
  std::fclose(said);
  EXPECT_EQ(lines, "zor: recording saved as " + (folder / "zor-0002.png") + "\nzor: recording saved as " +
                       (folder / "zor-0003.png") + "\n");
}

// Each frame of the run, each for its frame time at the PC's speed, then the
// final screen: at max speed (every frame a step of its own), at a pace a
// GIF keeps (50 a second), in an APNG at any pace, and on a machine too
// slow for the pace, whose frames all come late.
TEST(RecordingHost, RecordsEveryFrameAndThenTheFinalScreen) {
  struct Case {
    const char* name;
    double fps;
    double step_s;  // each frame's length in the file
    double work_s;  // each frame's own time
  };
  const Case cases[] = {
      {"max.gif", platform::kMaxSpeed, GifRecorder::kMinDelayCs / 100.0, 0.003},
      {"paced50.gif", 50, 0.02, 0.003},
      {"late50.gif", 50, 0.02, 0.05},
      {"max.png", platform::kMaxSpeed, 1.0 / 70, 0.003},
      {"paced70.png", 70, 1.0 / 70, 0.003},
      {"paced35.png", 35, 1.0 / 35, 0.003},
      {"late70.png", 70, 1.0 / 70, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRun run;
    ASSERT_NO_FATAL_FAILURE(RecordRun(c.name, c.fps, 60, c.work_s, 0.3, &run));
    ASSERT_EQ(run.pictures.size(), 61u);
    for (int i = 0; i < 60; ++i) {
      EXPECT_TRUE(run.pictures[i] == run.drawn[i]) << "frame " << i;
      EXPECT_NEAR(run.delays_s[i], c.step_s, 1e-9) << "frame " << i;
    }
    EXPECT_TRUE(run.pictures[60] == run.final_screen);
    EXPECT_GE(run.delays_s[60], 1.0) << "the last screen stays up";
  }
}

// A recording that keeps where each frame's image was and its first pixel.
class ImageNoting final : public Recording {
 public:
  std::vector<const Image*> drawn;
  std::vector<uint8_t> first_pixels;
  void FrameDrawn(const Image& frame, double) override {
    drawn.push_back(&frame);
    first_pixels.push_back(frame.pixels[0]);
  }
  void LastScreen(const Image&) override {}
  void Finish() override {}
  const std::string& WriteError() const override { return error_; }

 private:
  std::string error_;
};

// A host showing what its presenter hands out, as every real one does.
class ImageShowingHost final : public testing::FakeHost {
 public:
  explicit ImageShowingHost(FrameTaker& frames) : presenter(frames) {}
  Presenter presenter;
  std::vector<const Image*> shown;
  void FrameDue(platform::Pc& pc, double due_s) override {
    if (const std::shared_ptr<const Frame> frame = presenter.FrameDue(pc, due_s))
      shown.push_back(&frame->Rendered());
  }
};

// A frame both recorded and shown is taken from the VGA and rendered once:
// the host draws the very image the recording took.
TEST(RecordingHost, TheHostShowsTheImageTheRecordingTook) {
  FrameTaker frames;
  ImageShowingHost inner(frames);
  ImageNoting recording;
  RecordingHost host(inner, frames, &recording);
  testing::FakeMonotonic clock;
  platform::Pc pc({.host = &host, .monotonic = &clock, .frames_per_second = 70});
  pc.vga.SetMode(platform::kModeGraphics);
  for (int i = 0; i < 5; ++i) {
    pc.vga.Pixels()[0] = static_cast<uint8_t>(10 + i);
    pc.FinishFrame();
  }
  ASSERT_EQ(recording.drawn.size(), 5u);
  ASSERT_EQ(inner.shown.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(inner.shown[i], recording.drawn[i]) << "frame " << i;
    EXPECT_EQ(recording.first_pixels[i], 10 + i) << "frame " << i;
  }
}

// An APNG frame's delay is the simplest fraction of the time, exact for any
// speed the PC takes; below half of the shortest delay it is 0, the time
// carried on to the frames after.
TEST(ApngRecorder, DelaysAreExactFractions) {
  struct Case {
    double seconds;
    PngDelay want;
  };
  const Case cases[] = {
      {1.0 / 70, {1, 70}},
      {(3600.0 + 5.0 / 70) - (3600.0 + 4.0 / 70), {1, 70}},
      {1.0 / 35, {1, 35}},
      {0.4, {2, 5}},
      {1.0 / 1120, {1, 1120}},
      {0.5, {1, 2}},
      {0, {0, 1}},
      {-1, {0, 1}},
      {1e-6, {0, 1}},
      {1e-5, {1, 65535}},
      {1e9, {65535, 1}},
      {3, {3, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestDelay(c.seconds), c.want) << c.seconds;
  // A time no small fraction gives stays within a microsecond or the nearest fit.
  const PngDelay odd = NearestDelay(0.123456789);
  EXPECT_NEAR(static_cast<double>(odd.num) / odd.den, 0.123456789, 1e-6);
}

// Whatever the speed, the frames' delays add up to the run's time (within
// 1 %), even where a frame is far shorter than the shortest delay.
TEST(ApngRecorder, FrameTimesAddUpToTheRunsTime) {
  struct Case {
    double fps;
    int frames;
  };
  const Case cases[] = {{1000000, 2000}, {300000, 2000}, {65536, 500}, {10000, 500}, {70, 100}, {0.01, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const testing::TempFolder folder;
    const std::string path = folder / "run.png";
    std::string error;
    std::unique_ptr<Recording> recording = OpenRecording(path, RecordFormat::kApng, &error);
    ASSERT_NE(recording, nullptr) << error;
    auto frame = std::make_unique<Image>();
    frame->pixels.fill(0);
    frame->palette.fill({});
    frame->palette[1] = {255, 0, 0};
    for (int i = 0; i < c.frames; ++i) {
      frame->pixels[static_cast<std::size_t>(i)] = 1;  // every frame a little different
      recording->FrameDrawn(*frame, 1.0 / c.fps);
    }
    recording->LastScreen(*frame);
    recording->Finish();
    ASSERT_EQ(recording->WriteError(), "");
    testing::Apng apng = testing::ReadApng(path, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(apng.frames.size(), static_cast<std::size_t>(c.frames) + 1);
    double total_s = 0;
    for (std::size_t i = 0; i + 1 < apng.frames.size(); ++i)
      total_s += static_cast<double>(apng.frames[i].delay_num) / apng.frames[i].delay_den;
    const double run_s = c.frames / c.fps;
    EXPECT_NEAR(total_s, run_s, run_s / 100);
  }
}

// Only the rectangle that changed is written after the first frame; the
// file keeps its one colour table exact when a frame brings other colours
// (the closing screen's), as long as all of them fit in 256 entries.
TEST(ApngRecorder, ChangedRectanglesAndAColourTableForEveryFrame) {
  const testing::TempFolder folder;
  const std::string path = folder / "colours.png";
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, RecordFormat::kApng, &error);
  ASSERT_NE(recording, nullptr) << error;
  auto frame = std::make_unique<Image>();
  frame->pixels.fill(0);
  for (int i = 0; i < 256; ++i) frame->palette[i] = {static_cast<uint8_t>(i), 0, 0};
  std::vector<std::vector<std::array<uint8_t, 3>>> shown;  // the colours each frame shows, pixel by pixel
  auto keep = [&] {
    std::vector<std::array<uint8_t, 3>> rgb;
    for (uint8_t p : frame->pixels)
      rgb.push_back({frame->palette[p].r, frame->palette[p].g, frame->palette[p].b});
    shown.push_back(rgb);
  };
  Paint(*frame, 0, 0, 640, 10, 5);
  recording->FrameDrawn(*frame, 1.0 / 70);
  keep();
  Paint(*frame, 100, 200, 20, 30, 7);
  recording->FrameDrawn(*frame, 1.0 / 70);
  keep();
  // Other colours: index 5 now green, index 9 a colour the first frames used as 7's.
  for (int i = 0; i < 256; ++i) frame->palette[i] = {0, static_cast<uint8_t>(i), 0};
  frame->palette[9] = {7, 0, 0};
  Paint(*frame, 0, 300, 640, 100, 9);
  recording->LastScreen(*frame);
  keep();
  recording->Finish();
  ASSERT_EQ(recording->WriteError(), "");
  testing::Apng apng = testing::ReadApng(path, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), 3u);
  EXPECT_EQ(apng.plays, 0u) << "loops forever";
  const testing::ApngFrame& second = apng.frames[1];
  EXPECT_EQ(std::vector<int>({second.left, second.top, second.rect_width, second.rect_height}),
            std::vector<int>({100, 200, 20, 30}));
  for (std::size_t n = 0; n < 3; ++n) {
    const testing::ApngFrame& f = apng.frames[n];
    for (std::size_t at = 0; at < shown[n].size(); ++at)
      ASSERT_EQ(f.Shown(at), shown[n][at]) << "frame " << n << " pixel " << at;
  }
}

// A run of frames in changing colours: each frame's palette from `colour`,
// its pixels every index in a pattern, a band of rows moved on each frame.
struct ColourCase {
  const char* name;
  int frames;
  Rgb8 (*colour)(int frame, int index);
  bool rgb;  // whether the file must fall back to red, green and blue
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ApngColours : public ::testing::TestWithParam<ColourCase> {};

// Every frame shows its own colours exactly, the closing screen's (black
// and grey text, colours of their own) included: in one table while all the
// run's colours fit in it, however the frames' indices give them, else in
// red, green and blue from the first frame on.
TEST_P(ApngColours, EveryFrameShowsItsOwnColours) {
  const ColourCase& c = GetParam();
  const testing::TempFolder folder;
  const std::string path = folder / "run.png";
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, RecordFormat::kApng, &error);
  ASSERT_NE(recording, nullptr) << error;
  auto frame = std::make_unique<Image>();
  for (int y = 0; y < Frame::kHeight; ++y)
    for (int x = 0; x < Frame::kWidth; ++x)
      frame->pixels[y * Frame::kWidth + x] = static_cast<uint8_t>(x / 2 + y * 3);
  std::vector<std::vector<std::array<uint8_t, 3>>> shown;
  auto keep = [&] {
    std::vector<std::array<uint8_t, 3>> rgb;
    for (uint8_t p : frame->pixels)
      rgb.push_back({frame->palette[p].r, frame->palette[p].g, frame->palette[p].b});
    shown.push_back(rgb);
  };
  for (int n = 0; n < c.frames; ++n) {
    for (int i = 0; i < 256; ++i) frame->palette[i] = c.colour(n, i);
    for (int y = 20 * (n % 20); y < 20 * (n % 20) + 20; ++y)
      for (int x = 0; x < Frame::kWidth; ++x) ++frame->pixels[y * Frame::kWidth + x];
    recording->FrameDrawn(*frame, 1.0 / 70);
    keep();
  }
  // The closing screen: grey text on black in the text mode's own colours.
  frame->pixels.fill(0);
  Paint(*frame, 8, 0, 200, 16, 7);
  frame->palette.fill({});
  frame->palette[7] = {170, 170, 170};
  recording->LastScreen(*frame);
  keep();
  recording->Finish();
  ASSERT_EQ(recording->WriteError(), "");

  testing::Apng apng = testing::ReadApng(path, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(apng.frames.size(), shown.size());
  EXPECT_EQ(apng.frames[0].rgb, c.rgb);
  bool still_is_a_frame = false;
  for (std::size_t n = 0; n < shown.size(); ++n) {
    const testing::ApngFrame& f = apng.frames[n];
    for (std::size_t at = 0; at < shown[n].size(); ++at)
      ASSERT_EQ(f.Shown(at), shown[n][at]) << "frame " << n << " pixel " << at;
    still_is_a_frame = still_is_a_frame || f.pixels == apng.still;
  }
  EXPECT_FALSE(apng.still_in_animation);
  EXPECT_TRUE(still_is_a_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, ApngColours,
    ::testing::Values(
        // Every index used, each colour on two of them (as zor.pal's darkest
        // entries are on the 6-bit DAC): 128 colours and the text's fit.
        ColourCase{"PairsOfEntriesShareAColour", 12,
                   [](int, int i) {
                     return Rgb8{static_cast<uint8_t>(i / 2), 0, 0};
                   },
                   false},
        // The same 254 colours, on other indices from frame to frame.
        ColourCase{"ColoursMoveBetweenIndices", 12,
                   [](int n, int i) {
                     return Rgb8{static_cast<uint8_t>((i + n) % 254), 9, 9};
                   },
                   false},
        // 256 colours in the fire's frames: the text's do not fit beside them.
        ColourCase{"EveryEntryItsOwnColour", 12,
                   [](int, int i) {
                     return Rgb8{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
                   },
                   true},
        // New colours on every frame: the table is full after a few, and
        // later frames follow in red, green and blue.
        ColourCase{"NewColoursEveryFrame", 30,
                   [](int n, int i) {
                     return Rgb8{static_cast<uint8_t>(i), static_cast<uint8_t>(n * 40 + i % 40), 1};
                   },
                   true}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// The still picture (what a viewer that does not animate shows) stands
// apart from the animation: the first frame with flames, an eighth of its
// pixels lit, else the most lit of the first few seconds' frames.
TEST(ApngRecorder, TheStillIsTheFirstFrameWithFlames) {
  struct Case {
    const char* name;
    int frames;
    int (*lit_rows)(int frame);
    int still;  // the frame it shows
  };
  const Case cases[] = {
      {"FlamesGrow", 30, [](int n) { return 6 * n; }, 9},  // 54 of 400 rows lit
      {"NeverAnEighthLit", 30, [](int n) { return n < 5 ? n : 5 - (n + 1) % 2; }, 5},
      {"SlowerThanTheWait", 260, [](int n) { return n / 5; }, 205},  // the best of 210 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder folder;
    const std::string path = folder / "run.png";
    std::string error;
    std::unique_ptr<Recording> recording = OpenRecording(path, RecordFormat::kApng, &error);
    ASSERT_NE(recording, nullptr) << error;
    auto frame = std::make_unique<Image>();
    frame->palette.fill({});
    for (int i = 1; i < 256; ++i) frame->palette[i] = {static_cast<uint8_t>(i), 0, 0};
    for (int n = 0; n < c.frames; ++n) {
      frame->pixels.fill(0);
      const int rows = std::min(c.lit_rows(n), Frame::kHeight);
      Paint(*frame, 0, Frame::kHeight - rows, Frame::kWidth, rows, static_cast<uint8_t>(1 + n % 255));
      recording->FrameDrawn(*frame, 1.0 / 70);
    }
    recording->Finish();
    ASSERT_EQ(recording->WriteError(), "");
    testing::Apng apng = testing::ReadApng(path, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(apng.frames.size(), static_cast<std::size_t>(c.frames));
    EXPECT_FALSE(apng.still_in_animation);
    EXPECT_TRUE(apng.still == apng.frames[static_cast<std::size_t>(c.still)].pixels);
  }
}

}  // namespace
}  // namespace zor::host
