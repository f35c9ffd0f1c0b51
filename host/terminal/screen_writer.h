// The screen writer: brings the terminal from what it shows to the PC's
// screen. Mode 13h on the alternate screen, as half-block cells or as
// images (sixel, kitty) made on a thread of their own and paced to what
// the terminal takes; text modes streamed on its main screen at the
// terminal's cursor, which leaves the shell's lines above them as they were.
#pragma once

#include <cstddef>
#include <string>

#include "host/frame/frame.h"
#include "host/terminal/graphics.h"
#include "host/terminal/painter.h"
#include "host/terminal/picture_thread.h"
#include "host/terminal/query.h"
#include "host/terminal/text_encoding.h"
#include "host/terminal/tty.h"

namespace zor::host {

class ScreenWriter {
 public:
  // At most this many images a second (sixel, kitty), as many as cells;
  // for kBehindSeconds after the terminal was found behind, within twice
  // the bytes of 24-bit half blocks (ImageBudget).
  static constexpr double kMaxImagesPerSecond = 70;
  static constexpr double kBehindSeconds = 1.0;

  // Writes to `tty` through `text`; `escapes`: the terminal takes escape
  // sequences (else all is streamed text). Half blocks in `colour_depth`
  // until Use says otherwise.
  ScreenWriter(Tty& tty, TextEncoding& text, bool escapes, ColourDepth colour_depth);
  // Draws as `drawing` says from now on (before anything was drawn).
  void Use(const Drawing& drawing);
  Graphics graphics() const { return graphics_; }
  // The pictures of mode 13h sent so far (see TerminalHost::PicturesShown).
  long PicturesShown() const { return pictures_shown_; }

  // Sends the picture of `vga` if the terminal has taken the last one.
  // Images only on their own beat, unless `force`; those made on the
  // picture thread, but for the forced ones.
  void Present(const Frame& vga, bool force = false);
  // True while the terminal still takes the last picture or one is being
  // made (`now_s` on Tty's clock): a frame due now is skipped.
  bool Behind(double now_s);
  // A picture was due while the terminal still had the last one to take.
  void NoteBehind();
  // True while an image is being made; WaitForPicture waits at most
  // `seconds` for it.
  bool Making() { return pictures_.Busy(); }
  void WaitForPicture(double seconds) { pictures_.WaitFor(seconds); }
  // Sends the image the picture thread has made, if it has.
  void TakePicture();
  // Waits for the image being made, then sends it.
  void FinishPicture();
  // After the process was stopped and went on: the terminal shows nothing
  // of ours, so the next picture is drawn whole (text streamed at the
  // cursor stays as it stands).
  void Forget();

 private:
  enum class ScreenBuffer { kMain, kAlternate };

  // Whether an image of `vga` may go now; false also marks the terminal
  // behind where it still reads the last one.
  bool ImageDue(const Frame& vga, bool force);
  // Mode 13h on the alternate screen; false when the picture was handed to
  // the picture thread, `out` with it.
  bool DrawGraphics(const Frame& vga, bool force, int columns, int rows, bool resized, std::string& out);
  void EnterAlternateScreen(std::string& out);
  void LeaveAlternateScreen(std::string& out);
  // The terminal has this size, and was cleared.
  void Resize(int columns, int rows);
  // The background that the erased cells around the picture take: black.
  void AppendBlackBackground(std::string& out) const;
  // A text screen shows as a stream at the terminal's cursor, below what
  // the shell showed: what the teletype added since the last call.
  void StreamText(const Frame& vga, std::string& out);

  Tty& tty_;
  TextEncoding& text_;
  bool escapes_;
  ColourDepth colour_depth_;
  Painter painter_;
  Graphics graphics_ = Graphics::kBlocks;
  int told_cell_width_ = 0, told_cell_height_ = 0;
  ImagePainter images_{Graphics::kBlocks};
  ImageBudget budget_;
  PictureThread pictures_;  // after images_, which it draws with: ends first
  ScreenBuffer screen_ = ScreenBuffer::kMain;
  bool cursor_hidden_ = false;
  int stream_row_ = 0, stream_col_ = 0;  // how much of the PC's text screen was streamed
  double next_image_s_ = 0;
  double behind_until_s_ = 0;  // the image budget holds until then
  long pictures_shown_ = 0;
};

}  // namespace zor::host
