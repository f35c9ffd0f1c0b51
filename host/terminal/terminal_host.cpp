#include "host/terminal/terminal_host.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pc.h"
#include "platform/speed.h"

namespace zor::host {
namespace {

constexpr double kIoSeconds = 0.001;
constexpr double kStallSeconds = 2.0;
// The end of a run, from the last picture to the terminal put back, goes
// no longer than this, however little the terminal takes: with the wait
// that makes an Esc the key and the closing frame, the run is over within
// two seconds of the key.
constexpr double kEndSeconds = 1.25;
// The size taken for a terminal that does not tell its own.
constexpr int kAssumedColumns = 80, kAssumedRows = 24;

// Opens the terminal; whether it takes escape sequences: the Windows
// console as its virtual-terminal mode decides, any other as TERM says
// (unset or "dumb": plain text only).
bool OpenTerminal(Tty& tty, std::string_view term) {
  tty.Open();
  if (const std::optional<bool> console_escapes = tty.ConsoleTakesEscapes()) return *console_escapes;
  return !term.empty() && term != "dumb";
}

// A setting as the functions that take an unset variable as null want it.
const char* Named(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

}  // namespace

TerminalHost::TerminalHost(const Settings& settings, FrameTaker& frames)
    : presenter_(frames, kMaxPresentsPerSecond),
      term_(settings.term),
      escapes_(OpenTerminal(tty_, term_)),
      text_(settings.charset),
      writer_(tty_, text_, escapes_, ColourDepthFor(Named(term_), Named(settings.colorterm))) {
  if (tty_.ConsoleTakesEscapes()) {
    // The Windows console takes 24-bit colour where TERM and COLORTERM say
    // nothing. Its keys come as events, so no answer to a query could come
    // back: half blocks.
    // Wine's console takes an OSC to its string terminator only (a BEL
    // leaves it eating the text after it); the Windows console takes both.
    title_end_ = "\x1b\\";
    if (term_.empty() && settings.colorterm.empty())
      writer_.Use(Drawing{.colour_depth = ColourDepth::kTrueColour});
    return;
  }
  const GraphicsChoice choice = settings.terminal_graphics;
  if (!escapes_ || !tty_.IsOpen() || choice == GraphicsChoice::kBlocks) return;
  // The Linux console shows no images, and would show the query as text.
  if (choice == GraphicsChoice::kAuto && term_ == "linux") return;
  // tmux takes the text of an APC, the kitty query's, for the pane's title.
  PushTitle();
  query_.Ask(tty_, choice == GraphicsChoice::kAuto || choice == GraphicsChoice::kKitty);
  writer_.Use(query_.Choose(choice, ColourDepthFor(Named(term_), Named(settings.colorterm)), tty_));
}

bool TerminalHost::HasGraphicsMode() const {
  if (!escapes_ && tty_.ConsoleTakesEscapes()) {
    refusal_ = "the console has no virtual-terminal mode, which the picture needs";
    return false;
  }
  if (!escapes_) {
    refusal_ = !term_.empty() ? "TERM=" + term_ + " takes no escape sequences, which the picture needs"
                              : std::string("TERM is not set, so the terminal can't be drawn on");
    return false;
  }
  if (!tty_.IsOpen()) {
    refusal_ = "there is no terminal to draw in";
    return false;
  }
  int columns = kAssumedColumns, rows = kAssumedRows;
  tty_.Size(&columns, &rows);
  if (columns >= kMinColumns && rows >= kMinRows) return true;
  refusal_ = "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
             "; the demo needs at least " + std::to_string(kMinColumns) + "x" + std::to_string(kMinRows);
  return false;
}

void TerminalHost::ServeInput(platform::Pc& pc) {
  const double now = Tty::Now();
  if (now < next_io_s_) return;
  next_io_s_ = now + kIoSeconds;
  if (tty_.Retaken()) ForgetScreen();
  input_.Read(pc, now);
  writer_.TakePicture();
  if (tty_.HasPendingOutput()) tty_.Flush();
}

void TerminalHost::PollKeys(platform::Pc& pc) {
  if (!tty_.IsOpen() || left_) return;
  ShowSpeed(pc);
  ServeInput(pc);
}

void TerminalHost::FrameDue(platform::Pc& pc, double due_s) {
  const bool open = tty_.IsOpen() && !left_;
  if (open) {
    ShowSpeed(pc);
    ServeInput(pc);
  }
  // A terminal still taking the last picture, or one still being made,
  // skips this frame.
  const bool behind = open && writer_.Behind(Tty::Now());
  if (behind) writer_.NoteBehind();
  if (const std::shared_ptr<const Frame> frame = presenter_.FrameDue(pc, due_s, open && !behind))
    writer_.Present(*frame);
}

void TerminalHost::Idle(platform::Pc& pc, double until_s) {
  if (!tty_.IsOpen() || left_) return Host::Idle(pc, until_s);
  const double wait_s =
      // One slice of the PC's wait at most, never negative.
      std::clamp(input_.WaitLimit(Tty::Now(), until_s - pc.monotonic().Now()), 0.0,
                 platform::kLongestWaitSeconds);
  // An image being made goes out as soon as it is.
  if (writer_.Making()) {
    writer_.WaitForPicture(wait_s);
    writer_.TakePicture();
    input_.Read(pc, Tty::Now());
    return;
  }
  tty_.Wait(wait_s, tty_.HasPendingOutput());
  input_.Read(pc, Tty::Now());
  ShowSpeed(pc);  // a pause shows in the title while the PC is held
  if (tty_.HasPendingOutput()) tty_.Flush();
}

void TerminalHost::PushTitle() {
  if (title_pushed_) return;
  // The terminal's own title is kept on its title stack, and comes back as the run ends.
  tty_.Output() += "\x1b[22;0t";
  tty_.NoteTitlePushed();
  title_pushed_ = true;
}

void TerminalHost::ShowSpeed(const platform::Pc& pc) {
  if (!escapes_) return;
  // In the terminal's own character set; a hyphen where it has no dash.
  std::string dash;
  text_.Append(U'\u2013', dash);
  if (dash == "?") dash = "-";
  const std::optional<std::string> title = presenter_.TitleChange(pc, dash);
  if (!title) return;
  PushTitle();
  tty_.Output() += "\x1b]2;" + *title + title_end_;
  tty_.Flush();
}

void TerminalHost::WaitForKey(platform::Pc& pc) {
  if (!tty_.IsOpen() || left_) return;
  // Keys typed before the wait still wait in the terminal; the keyboard
  // buffer was just emptied of them, so they go too.
  input_.Read(pc, Tty::Now());
  pc.keyboard.Flush();
  writer_.FinishPicture();
  tty_.FlushAll(kStallSeconds);
  writer_.Present(*presenter_.Current(pc), true);
  for (;;) {
    const double now = Tty::Now();
    input_.Read(pc, now);
    if (pc.keyboard.HasKey() || pc.QuitRequested()) return;
    if (tty_.Retaken()) ForgetScreen();
    if (!tty_.HasPendingOutput() || tty_.Flush()) {
      writer_.Present(*presenter_.Current(pc), true);  // only a resize changes the picture while waiting
    }
    tty_.Wait(std::max(0.001, input_.WaitLimit(now, 0.1)), tty_.HasPendingOutput());
  }
}

void TerminalHost::ShowFinalScreen(platform::Pc& pc) {
  // Asked to end from outside (a signal, the terminal gone): nothing more is
  // drawn, and leaving gives the terminal back as the shell had it.
  if (!tty_.IsOpen() || left_) return;
  // The end from here: the last picture, leaving and putting the terminal
  // back all within one deadline, however little the terminal takes.
  tty_.SetDeadline(kEndSeconds);
  if (pc.QuitRequested()) return;
  if (tty_.Retaken()) ForgetScreen();
  writer_.FinishPicture();
  tty_.FlushAll(kStallSeconds);
  const std::shared_ptr<const Frame> frame = presenter_.Current(pc);
  // The closing lines or a report on the graphics screen go with it as the
  // mode is put back: they are left on the main screen as the run ends.
  closing_text_ = frame->IsGraphics() ? ConsoleText(*frame) : U"";
  writer_.Present(*frame, true);
  tty_.FlushAll(kStallSeconds);
}

void TerminalHost::Leave(platform::Pc& pc) {
  if (!refusal_.empty()) pc.dos().Explain(std::exchange(refusal_, std::string()));
  if (!tty_.IsOpen() || left_) return;
  tty_.SetDeadline(kEndSeconds);  // unless ShowFinalScreen set it
  if (tty_.Retaken()) ForgetScreen();
  // A terminal gone (a quit by its hang-up) takes nothing more.
  if (!pc.QuitRequested()) {
    writer_.FinishPicture();
    tty_.FlushAll(kStallSeconds);
    writer_.Present(*presenter_.Current(pc), true);
    std::string& out = tty_.Output();
    for (char32_t ch : closing_text_) {
      if (ch == U'\n') {
        out += "\r\n";
      } else {
        text_.Append(ch, out);
      }
    }
  }
  closing_text_.clear();
  tty_.Restore();
  left_ = true;
}

void TerminalHost::ForgetScreen() {
  writer_.Forget();
  // The terminal has its own title back: the next service sets ours again.
  title_pushed_ = false;
  presenter_.ForgetTitle();
}

}  // namespace zor::host
