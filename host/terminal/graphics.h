// Mode 13h as real pixels in a terminal that can show images: sixel or the
// kitty graphics protocol, each picture made straight from the PC's indexed
// pixels and colours, only the rows that changed after the first; and
// asking the terminal which it takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame/frame.h"
#include "host/settings/settings.h"
#include "host/terminal/images.h"
#include "host/terminal/painter.h"
#include "host/terminal/shared_memory.h"

namespace zor::host {

// How the terminal shows mode 13h.
enum class Graphics { kBlocks, kSixel, kKitty };

// Sent once to a terminal before it shows anything: the kitty protocol's
// own query, the cell size in pixels, an RGB foreground and the question
// which colour is in force (DECRQSS: a terminal of 24-bit colour names the
// same RGB), the default colours again, palette colour 1 set and asked
// for (a terminal that keeps OSC 4 colours names it back) and put back, then
// the device attributes, which every terminal answers, and answers last.
inline constexpr char kGraphicsQuery[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t"
    "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[m"
    "\x1b]4;1;rgb:01/02/03\x1b\\\x1b]4;1;?\x1b\\\x1b]104;1\x1b\\\x1b[c";

// What the terminal said to kGraphicsQuery.
struct TerminalAnswers {
  bool complete = false;                // the device attributes came: nothing more will
  bool sixel = false;                   // they list sixel graphics (4)
  bool kitty = false;                   // the kitty query was answered OK
  bool kitty_shared_memory = false;     // a kitty picture in shared memory was read (kKittySharedAnswer)
  bool true_colour = false;             // the colour in force is the RGB that was set
  bool palette = false;                 // palette colour 1 was named back as it was set
  int cell_width = 0, cell_height = 0;  // in pixels; 0 when not told
};

// Reads the answers out of what the terminal sent; whatever is not part of
// one (keys typed meanwhile) is appended to `rest`. An answer cut off at
// the end stays in `input` for the next bytes; the rest of `input` is taken.
void TakeAnswers(std::string& input, TerminalAnswers* answers, std::string* rest);

// The protocol to use: the one chosen, or for kAuto kitty where the kitty
// query was answered, else sixel where the attributes list it, else blocks.
Graphics ChooseGraphics(GraphicsChoice choice, const TerminalAnswers& answers);

// Where the picture goes on a terminal of columns x rows cells of
// cell_width x cell_height pixels: its top left cell and its size in
// pixels, the largest 4:3 that fits above the last row (an image that
// reached it would scroll the screen) and in kMaxImageWidth, centred to the
// nearest cell.
inline constexpr int kMaxImageWidth = 3840;
struct ImagePlace {
  int column = 0, row = 0, width = 0, height = 0;
  int columns = 0, rows = 0;  // the cells it covers, nearest whole
  bool operator==(const ImagePlace&) const = default;
};
ImagePlace PlaceImage(int columns, int rows, int cell_width, int cell_height);

// The 320x200 pixels scaled to width x height, each output pixel the
// screen pixel under its middle.
std::vector<uint8_t> ScalePixels(const Frame& vga, int width, int height);
// Rows `top` .. `bottom - 1` of that picture, into `out`.
void ScaleRows(const Frame& vga, int width, int height, int top, int bottom, std::vector<uint8_t>& out);

// Keeps the images' bytes within twice what 24-bit half blocks would send
// for the same frames: each frame earns twice the bytes its cells would
// cost, and an image waits until the earnings cover the last one. Settled
// while the terminal keeps up.
class ImageBudget {
 public:
  // The terminal has this size.
  void Resize(int columns, int rows) { cells_.Resize(columns, rows); }
  // Once for each frame that could be shown.
  void Earn(const Frame& vga);
  bool Allows() const { return credit_ >= 0; }
  // The terminal keeps up: nothing is owed.
  void Settle() { credit_ = 0; }
  void Spend(std::size_t bytes) { credit_ -= static_cast<double>(bytes); }

 private:
  Painter cells_{ColourDepth::kTrueColour};
  std::string scratch_;
  double credit_ = 0;
};

// Sends mode 13h as images: the whole picture first (and after a resize,
// a redraw or a change of colours), then only the rows that changed since
// the last one sent, placed where they belong.
class ImagePainter {
 public:
  explicit ImagePainter(Graphics protocol) : protocol_(protocol) {}
  // The terminal has this size and was cleared: the next Emit sends all.
  void Resize(int columns, int rows, int cell_width, int cell_height);
  // The terminal was cleared, or what was on its way to it dropped: the
  // next Emit sends all.
  void Forget();
  // Appends the picture of `vga` (in mode 13h), or of what changed in it.
  void Emit(const Frame& vga, std::string& out);
  // kitty pictures from now on in shared memory, which a terminal on this
  // machine reads (where none can be made, through its input again).
  void UseSharedMemory();
  // True while kSharedInFlight pictures in shared memory wait for the
  // terminal to read them (`now_s` on a monotonic clock): the next picture
  // waits too. When the terminal has read none of them for
  // kSharedGiveUpSeconds, they are taken back, and the pictures go through
  // the terminal's input from then on, the next one whole.
  bool Waiting(double now_s);
  static constexpr int kSharedInFlight = 6;
  static constexpr double kSharedGiveUpSeconds = 2.0;

 private:
  Graphics protocol_;
  ImagePlace place_;
  int cell_height_ = 1;
  bool shown_valid_ = false;
  std::array<uint8_t, platform::kGraphicsBytes> shown_pixels_{};
  platform::ColourTable shown_colours_{};
  std::vector<uint8_t> scaled_;
  std::unique_ptr<SharedMemory> memory_;  // kitty's pictures go through it, when set
  int unread_ = 0;                  // pictures in shared memory the terminal had not read at the last look
  double progress_s_ = -1;          // when it last read one, or had read them all
  std::vector<int> column_widths_;  // picture columns each screen column fills
  std::vector<const uint8_t*> lines_;
};

}  // namespace zor::host
