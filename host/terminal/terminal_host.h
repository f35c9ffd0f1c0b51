// A host that shows the PC in the controlling terminal and takes its keys
// from there: mode 13h on the terminal's alternate screen in half-block
// cells, text modes on its main screen, console text as real text.
#pragma once

#include <memory>
#include <string>

#include "host/frame/frame.h"
#include "host/frame/screen.h"
#include "host/present/presenter.h"
#include "host/settings/settings.h"
#include "host/terminal/graphics.h"
#include "host/terminal/keys.h"
#include "host/terminal/painter.h"
#include "host/terminal/picture_thread.h"
#include "host/terminal/tty.h"
#include "platform/host.h"
#include "platform/speed.h"

namespace zor::host {

class TerminalHost final : public platform::Host {
 public:
  // At most this many pictures a second: every frame while the PC runs no
  // faster (and the terminal keeps up), else one at this rate.
  static constexpr double kMaxPresentsPerSecond = 70;
  // A smaller terminal has no room for the graphics mode.
  static constexpr int kMinColumns = 40, kMinRows = 12;

  // True when there is a controlling terminal to show the run in.
  static bool Available() { return Tty::Available(); }

  // At most this many images a second (sixel, kitty), as many as cells;
  // for kBehindSeconds after the terminal was found behind, within twice
  // the bytes of 24-bit half blocks (ImageBudget).
  static constexpr double kMaxImagesPerSecond = kMaxPresentsPerSecond;
  static constexpr double kBehindSeconds = 1.0;
  // How long the terminal has to answer the graphics query.
  static constexpr double kAnswerSeconds = 0.5;

  // Opens the terminal and takes its raw input; TERM and COLORTERM say what
  // it can show (TERM unset or "dumb": plain text only). Unless settings.terminal_graphics says which,
  // asks the terminal whether it shows images (sixel, the kitty protocol),
  // waiting at most kAnswerSeconds.
  explicit TerminalHost(const Settings& settings);
  // How mode 13h is shown here.
  Graphics graphics() const { return graphics_; }
  // The pictures of mode 13h put on the terminal so far: each present that
  // sent it cells or an image (one that changed nothing sends none). The
  // last one may still be on its way: the next waits until it is out.
  long PicturesShown() const { return pictures_shown_; }
  // Puts the terminal back if Leave did not.
  ~TerminalHost() override = default;

  // The terminal is the console: screen and keyboard.
  bool HasConsole() const override { return tty_.IsOpen(); }
  // False on a plain-text terminal or one smaller than kMinColumns x kMinRows;
  // Leave then says which on standard error.
  bool HasGraphicsMode() const override;
  // Take the keys the terminal has sent, about once a millisecond at most.
  // Ctrl+F11 and Ctrl+F12 step the PC's speed; the title shows it.
  void PollKeys(platform::Pc& pc) override;
  // Takes the keys, then shows the frame when the presenter says so and
  // the terminal has taken the last picture.
  void FrameDue(platform::Pc& pc, double due_s) override;
  // Waits for the terminal's keys and for it to take the picture still on
  // its way, until `until_s`.
  void Idle(platform::Pc& pc, double until_s) override;
  // Drops keys still on their way from before the wait, shows the screen,
  // then waits for a key from the terminal.
  void WaitForKey(platform::Pc& pc) override;
  // Shows the screen as it stands, all of it out before returning; keeps
  // the console text of a graphics screen (a fatal report) for Leave.
  void ShowFinalScreen(platform::Pc& pc) override;
  // Shows the start-up text screen on the main screen (the closing lines,
  // the cursor where the PC has it), and below it the text kept from a
  // graphics screen, then puts the terminal back.
  void Leave(platform::Pc& pc) override;

 private:
  enum class ScreenBuffer { kMain, kAlternate };

  static double Now();
  // Sends kGraphicsQuery (and with `shared_memory` the kitty query in
  // shared memory before it) and reads the answers; keys typed meanwhile
  // wait in early_keys_.
  void AskTerminal(bool shared_memory);
  // The terminal's cell size in pixels, as it tells it now or told it.
  bool CellSize(int columns, int rows, int* cell_width, int* cell_height) const;
  void ReadKeys(platform::Pc& pc, double now_s);
  // While bytes from the terminal may still be (the rest of) an answer to
  // the query: until all came, for a while after it was sent.
  bool AnswersMayCome(double now_s) const;
  // At most once a kIoSeconds: takes the terminal back after a stop, reads
  // the keys and sends what output waits.
  void ServeInput(platform::Pc& pc);
  // A picture was due while the terminal still had the last one to take.
  void NoteBehind();
  // After the process was stopped and went on: the terminal shows nothing
  // of ours, so the next picture is drawn whole.
  void ForgetScreen();
  // The background that the erased cells around the picture take: black.
  void AppendBlackBackground(std::string& out) const;
  // Sends the picture of `screen` if the terminal has taken the last one.
  // Images only on their own beat, unless `force`; those made on the
  // picture thread, but for the forced ones.
  void Present(const Screen& screen, bool force = false);
  // Sends the image the picture thread has made, if it has.
  void TakePicture();
  // Waits for the image being made, then sends it.
  void FinishPicture();
  // Keeps the terminal's own title on its stack, once.
  void PushTitle();
  // The title names the PC's speed.
  void ShowSpeed(double fps);
  // A text screen the run never changed from the start shows as a stream at
  // the terminal's cursor: what the teletype added since the last call.
  void StreamText(const Screen& vga, std::string& out);

  Presenter presenter_;
  std::string term_;  // TERM
  Tty tty_;
  bool escapes_ = false;      // the terminal takes escape sequences
  TextEncoding text_;         // before the painter, which writes through it
  ColourDepth colour_depth_;  // before the painter, which draws in it
  Painter painter_;
  Graphics graphics_ = Graphics::kBlocks;
  ImagePainter images_{Graphics::kBlocks};
  ImageBudget budget_;
  PictureThread pictures_;  // after images_, which it draws with: ends first
  TerminalAnswers answers_;
  bool asked_ = false;  // kGraphicsQuery was sent
  std::string early_keys_;
  std::string pending_answer_;  // an answer begun, its rest still to come
  double asked_at_s_ = 0;
  bool answers_given_up_ = false;  // no answer counts as one any more
  KeyDecoder decoder_;
  ScreenBuffer screen_ = ScreenBuffer::kMain;
  bool showed_graphics_ = false;  // from then on the main screen shows the PC's text screen
  bool main_cleared_ = false;
  bool cursor_hidden_ = false;
  int text_cursor_row_ = -1, text_cursor_col_ = -1;
  int stream_row_ = 0, stream_col_ = 0;
  std::u32string closing_text_;  // left on the main screen as the run ends
  double next_io_s_ = 0, next_image_s_ = 0;
  double behind_until_s_ = 0;  // the image budget holds until then
  bool left_ = false;
  // Why HasGraphicsMode said no, told on standard error as the run ends.
  mutable std::string refusal_;
  bool title_pushed_ = false;
  const char* title_end_ = "\x07";  // what ends the title's OSC
  long pictures_shown_ = 0;
};

}  // namespace zor::host
