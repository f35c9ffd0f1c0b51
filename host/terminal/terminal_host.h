// A host that shows the PC in the controlling terminal and takes its keys
// from there: mode 13h on the terminal's alternate screen in half-block
// cells or images, console text over it as real text, text modes streamed
// on its main screen. It asks the terminal what it can show (TerminalQuery), reads its
// keys (TerminalInput), draws (ScreenWriter), keeps the title and paces the
// pictures to the run's frames.
#pragma once

#include <memory>
#include <string>

#include "host/frame/frame.h"
#include "host/present/presenter.h"
#include "host/settings/settings.h"
#include "host/terminal/graphics.h"
#include "host/terminal/input.h"
#include "host/terminal/query.h"
#include "host/terminal/screen_writer.h"
#include "host/terminal/text_encoding.h"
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

  // At most this many images a second (sixel, kitty); see ScreenWriter.
  static constexpr double kMaxImagesPerSecond = ScreenWriter::kMaxImagesPerSecond;
  static constexpr double kBehindSeconds = ScreenWriter::kBehindSeconds;
  // How long the terminal has to answer the graphics query.
  static constexpr double kAnswerSeconds = TerminalQuery::kAnswerSeconds;

  // Opens the terminal and takes its raw input; TERM and COLORTERM say what
  // it can show (TERM unset or "dumb": plain text only). Unless settings.terminal_graphics says which,
  // asks the terminal whether it shows images (sixel, the kitty protocol),
  // waiting at most kAnswerSeconds. Frames come from `frames`, which
  // outlives the host.
  TerminalHost(const Settings& settings, FrameTaker& frames);
  // How mode 13h is shown here.
  Graphics graphics() const { return writer_.graphics(); }
  // The pictures of mode 13h put on the terminal so far: each present that
  // sent it cells or an image (one that changed nothing sends none). The
  // last one may still be on its way: the next waits until it is out.
  long PicturesShown() const { return writer_.PicturesShown(); }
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
  // Shows the start-up text screen on the main screen below the shell's
  // last line (the closing lines), and below it the text kept from a
  // graphics screen, then puts the terminal back.
  void Leave(platform::Pc& pc) override;

 private:
  // At most once a kIoSeconds: takes the terminal back after a stop, reads
  // the keys and sends what output waits.
  void ServeInput(platform::Pc& pc);
  // After the process was stopped and went on: the terminal shows nothing
  // of ours, its own title included.
  void ForgetScreen();
  // Keeps the terminal's own title on its stack, once.
  void PushTitle();
  // The title names the PC's speed.
  void ShowSpeed(const platform::Pc& pc);

  Presenter presenter_;
  std::string term_;  // TERM
  Tty tty_;
  bool escapes_ = false;  // the terminal takes escape sequences
  TextEncoding text_;     // before the writer, which writes through it
  TerminalQuery query_;
  TerminalInput input_{tty_, query_};
  ScreenWriter writer_;
  std::u32string closing_text_;  // left on the main screen as the run ends
  double next_io_s_ = 0;
  bool left_ = false;
  // Why HasGraphicsMode said no, told on standard error as the run ends.
  mutable std::string refusal_;
  bool title_pushed_ = false;
  const char* title_end_ = "\x07";  // what ends the title's OSC
};

}  // namespace zor::host
