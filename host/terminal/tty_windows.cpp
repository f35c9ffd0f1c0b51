// The Windows console: CONIN$ and CONOUT$, the console's own terminal. Its
// output is switched to virtual-terminal processing and UTF-8, so that the
// painter's escape sequences and block characters go out as they do to a
// POSIX terminal; its keys come as key events (ReadConsoleInputW), turned
// into PC keys by the Win32 window's own rules. Ctrl+C and Ctrl+Break stay
// control events (processed input), which EndSignals takes as a request to
// end. Everything set is put back on every way out the process has: the
// run's end, and a crash (an unhandled exception).
//
// Wine's console has no virtual-terminal processing of its own: it passes
// every byte through to its terminal, escape sequences included, but counts
// each as a cell of its screen and breaks the line where that count reaches
// the width. Under Wine, then, the screen is made as wide as a console
// gets, the output goes in pieces that each start at a cursor position
// sequence and end on no space (where Wine would clear the line instead),
// and Wine's idea of the cursor goes back to the start before each.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/present/key_action.h"
#include "host/terminal/tty.h"
#include "host/window_common/win32_keys.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zor::host {

namespace {

// What the console was, and what was changed in it.
struct ConsoleState {
  HANDLE input = INVALID_HANDLE_VALUE, output = INVALID_HANDLE_VALUE;
  bool open = false, restored = false;
  bool input_mode_saved = false, output_mode_saved = false;
  DWORD input_mode = 0, output_mode = 0;
  UINT output_code_page = 0;
  std::vector<wchar_t> title;  // the console's title as found, ended by a 0
  bool title_saved = false;
  bool escapes = false;  // virtual-terminal processing is on
  bool wine = false;     // Wine's console (see above)
  // Under Wine: where the terminal's cursor is, as what was written moves
  // it, so that Wine's own idea of it can be set right as the run ends.
  int cursor_row = 0, cursor_column = 0;
  int main_row = 0, main_column = 0;  // the cursor kept as the alternate screen was entered
  enum class Parse { kText, kEsc, kCsi, kOsc, kOscEsc } parse = Parse::kText;
  std::string params;
  COORD size_found{};  // the screen buffer's size, where Wine's was widened
  // What the restore has to undo.
  bool escapes_used = false, alternate_screen = false, cursor_hidden = false, palette_set = false;
  bool title_pushed = false;
  LPTOP_LEVEL_EXCEPTION_FILTER found_filter = nullptr;
  bool filter_installed = false;
};

constexpr char kResetColours[] = "\x1b[0m";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kMainScreen[] = "\x1b[?1049l";
constexpr char kResetPalette[] = "\x1b]104\x1b\\";
constexpr char kPopTitle[] = "\x1b[23;0t";

// The console a crash has to put back: an exception filter is handed no
// object, so the open Tty's saved state is reachable from here, the one
// record of its kind (as the POSIX half's for its signal handlers).
ConsoleState* crash_restore = nullptr;

void WriteAll(HANDLE output, const char* text, std::size_t length) {
  while (length > 0) {
    DWORD done = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
    if (!WriteFile(output, text, wanted, &done, nullptr) || done == 0) return;
    text += done;
    length -= done;
  }
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The widest screen buffer a console takes, and the longest piece written
// to Wine's at once, in bytes (at least the UTF-16 units Wine counts).
constexpr SHORT kWineWidth = 32000;
constexpr std::size_t kWinePieceBytes = 30000;

// True when `at` starts a cursor position sequence, ESC [ row ; column H.
bool StartsPosition(const char* text, std::size_t length, std::size_t at) {
  if (at + 2 >= length || text[at] != '\x1b' || text[at + 1] != '[') return false;
  for (std::size_t i = at + 2; i < length; ++i) {
    if (text[i] == 'H') return true;
    if (!(text[i] == ';' || (text[i] >= '0' && text[i] <= '9'))) return false;
  }
  return false;
}

// Follows the terminal's cursor through `text`: cursor positions and moves,
// carriage returns, line feeds and characters; other sequences leave it.
void FollowCursor(ConsoleState& s, const char* text, std::size_t length) {
  using Parse = ConsoleState::Parse;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (s.parse) {
      case Parse::kText:
        if (c == 0x1b) {
          s.parse = Parse::kEsc;
        } else if (c == '\r') {
          s.cursor_column = 0;
        } else if (c == '\n') {
          ++s.cursor_row;
        } else if (c == '\b') {
          s.cursor_column = std::max(0, s.cursor_column - 1);
        } else if (c >= 0x20 && (c < 0x80 || c >= 0xC0)) {
          ++s.cursor_column;  // a character's first byte
        }
        break;
      case Parse::kEsc:
        s.params.clear();
        s.parse = c == '[' ? Parse::kCsi : c == ']' ? Parse::kOsc : Parse::kText;
        break;
      case Parse::kCsi:
        if (c < 0x40 || c > 0x7E) {
          if (s.params.size() < 32) s.params += static_cast<char>(c);
          break;
        }
        s.parse = Parse::kText;
        // The alternate screen keeps the main screen's cursor, and gives it back as it is left.
        if (s.params == "?1049" && c == 'h') {
          s.main_row = s.cursor_row;
          s.main_column = s.cursor_column;
        } else if (s.params == "?1049" && c == 'l') {
          s.cursor_row = s.main_row;
          s.cursor_column = s.main_column;
        }
        if (!s.params.empty() && (s.params[0] == '?' || s.params[0] == '>')) break;
        {
          int first = 0, second = 0;
          const std::size_t semicolon = s.params.find(';');
          first = std::atoi(s.params.c_str());
          if (semicolon != std::string::npos) second = std::atoi(s.params.c_str() + semicolon + 1);
          const int n = std::max(first, 1);
          switch (c) {
            case 'H':
            case 'f':
              s.cursor_row = std::max(first, 1) - 1;
              s.cursor_column = std::max(second, 1) - 1;
              break;
            case 'A':
              s.cursor_row = std::max(0, s.cursor_row - n);
              break;
            case 'B':
              s.cursor_row += n;
              break;
            case 'C':
              s.cursor_column += n;
              break;
            case 'D':
              s.cursor_column = std::max(0, s.cursor_column - n);
              break;
            default:
              break;
          }
        }
        break;
      case Parse::kOsc:
        if (c == 0x07) s.parse = Parse::kText;
        if (c == 0x1b) s.parse = Parse::kOscEsc;
        break;
      case Parse::kOscEsc:
        s.parse = Parse::kText;
        break;
    }
  }
}

// Writes to Wine's console in pieces it passes through as they are.
void WriteToWine(ConsoleState& s, const char* text, std::size_t length) {
  std::size_t start = 0;
  while (start < length) {
    std::size_t end = length;
    if (length - start > kWinePieceBytes) {
      // The last cursor position sequence that keeps the piece short enough.
      end = start;
      for (std::size_t i = start + 1; i <= start + kWinePieceBytes; ++i) {
        if (StartsPosition(text, length, i)) end = i;
      }
      if (end == start) end = start + kWinePieceBytes;  // none: cut where it must be
    }
    const COORD home{0, 0};
    SetConsoleCursorPosition(s.output, home);
    // A piece that goes on where the last left the cursor (streamed text)
    // is put there first.
    if (s.parse == ConsoleState::Parse::kText && !StartsPosition(text, length, start)) {
      const std::string position =
          "\x1b[" + std::to_string(s.cursor_row + 1) + ";" + std::to_string(s.cursor_column + 1) + "H";
      WriteAll(s.output, position.data(), position.size());
    }
    FollowCursor(s, text + start, end - start);
    WriteAll(s.output, text + start, end - start);
    // A piece that ends on a space would have Wine clear the rest of the
    // line there: a sequence that changes nothing ends it instead (the
    // cursor saved, which nothing here restores).
    if (text[end - 1] == ' ')
      WriteAll(s.output,
               "\x1b"
               "7",
               2);
    start = end;
  }
}

// Wine's idea of the cursor put where the terminal's is, so that what is
// written to the console after the run (a line on standard error) goes on
// from there.
void PlaceWineCursor(ConsoleState& s) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(s.output, &info)) return;
  const COORD at{static_cast<SHORT>(std::clamp(s.cursor_column, 0, info.dwSize.X - 1)),
                 static_cast<SHORT>(std::clamp(s.cursor_row, 0, info.dwSize.Y - 1))};
  SetConsoleCursorPosition(s.output, at);
}

// The escape sequences that undo what was changed, then the modes, the
// code page and the title as they were found.
void RestoreConsole(ConsoleState& saved) {
  if (saved.escapes && saved.escapes_used) {
    std::string sequences = kResetColours;
    if (saved.cursor_hidden) sequences += kShowCursor;
    if (saved.alternate_screen) sequences += kMainScreen;
    if (saved.palette_set) sequences += kResetPalette;
    // For a terminal behind the console that keeps a title stack (Wine's
    // console passes it on); the console's own title is set back below.
    if (saved.title_pushed) sequences += kPopTitle;
    if (saved.wine) {
      WriteToWine(saved, sequences.data(), sequences.size());
    } else {
      WriteAll(saved.output, sequences.data(), sequences.size());
    }
  }
  saved.escapes_used = saved.alternate_screen = saved.cursor_hidden = saved.palette_set = false;
  saved.title_pushed = false;
  if (saved.input_mode_saved) SetConsoleMode(saved.input, saved.input_mode);
  if (saved.wine && saved.size_found.X > 0) SetConsoleScreenBufferSize(saved.output, saved.size_found);
  saved.size_found = {};
  if (saved.wine && saved.escapes) PlaceWineCursor(saved);
  if (saved.output_mode_saved) SetConsoleMode(saved.output, saved.output_mode);
  saved.input_mode_saved = saved.output_mode_saved = false;
  if (saved.output_code_page != 0) SetConsoleOutputCP(saved.output_code_page);
  saved.output_code_page = 0;
  if (saved.title_saved) SetConsoleTitleW(saved.title.data());
  saved.title_saved = false;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  ConsoleState* saved = crash_restore;
  crash_restore = nullptr;
  if (saved != nullptr) {
    RestoreConsole(*saved);
    if (saved->found_filter != nullptr) return saved->found_filter(exception);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

struct Tty::Saved : ConsoleState {
  HANDLE timer = nullptr;  // for waits finer than the system's tick
  Win32KeyTranslator keys;
  std::vector<platform::KeyPress> typed;
};

bool Tty::Available() {
  HANDLE output = OpenConsole(L"CONOUT$");
  if (output == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  const bool console = GetConsoleMode(output, &mode) != 0;
  CloseHandle(output);
  return console;
}

Tty::Tty() : saved_(std::make_unique<Saved>()) {}

Tty::~Tty() {
  Restore();
  Saved& s = *saved_;
  if (s.input != INVALID_HANDLE_VALUE) CloseHandle(s.input);
  if (s.output != INVALID_HANDLE_VALUE) CloseHandle(s.output);
  if (s.timer != nullptr) CloseHandle(s.timer);
}

bool Tty::Open() {
  Saved& s = *saved_;
  if (s.open) return true;
  s.output = OpenConsole(L"CONOUT$");
  s.input = OpenConsole(L"CONIN$");
  DWORD mode = 0;
  if (s.output == INVALID_HANDLE_VALUE || s.input == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(s.output, &mode)) {
    if (s.output != INVALID_HANDLE_VALUE) CloseHandle(s.output);
    if (s.input != INVALID_HANDLE_VALUE) CloseHandle(s.input);
    s.output = s.input = INVALID_HANDLE_VALUE;
    return false;
  }
  s.open = true;
  s.output_mode = mode;
  s.output_mode_saved = true;
  s.escapes =
      SetConsoleMode(s.output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (!s.escapes) SetConsoleMode(s.output, mode);
  s.wine = UnderWine();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (s.wine && s.escapes && GetConsoleScreenBufferInfo(s.output, &info)) {
    const COORD wide{kWineWidth, info.dwSize.Y};
    if (SetConsoleScreenBufferSize(s.output, wide)) s.size_found = info.dwSize;
    // Its cursor hidden, Wine moves the terminal's cursor only as it writes.
    CONSOLE_CURSOR_INFO cursor{};
    if (GetConsoleCursorInfo(s.output, &cursor)) {
      cursor.bVisible = FALSE;
      SetConsoleCursorInfo(s.output, &cursor);
    }
  }
  s.output_code_page = GetConsoleOutputCP();
  if (s.output_code_page != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
  s.title.assign(1024, L'\0');
  s.title_saved = GetConsoleTitleW(s.title.data(), static_cast<DWORD>(s.title.size() - 1)) > 0;
  if (GetConsoleMode(s.input, &s.input_mode)) {
    s.input_mode_saved = true;
    // Key by key, not echoed; Ctrl+C and Ctrl+Break stay control events,
    // and a changed size is reported. No quick edit: a click would start a
    // selection that holds every write, and the demo, until it ends.
    DWORD raw = s.input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE);
    raw |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
    raw_ = SetConsoleMode(s.input, raw) != 0;
  }
  s.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (s.timer == nullptr) s.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  crash_restore = &s;
  s.found_filter = SetUnhandledExceptionFilter(OnCrash);
  s.filter_installed = true;
  return true;
}

bool Tty::IsOpen() const { return saved_->open; }

double Tty::Now() {
  LARGE_INTEGER frequency{}, now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool Tty::Wait(double seconds, bool) {
  // Output is written whole as it is flushed: only the input is waited for.
  Saved& s = *saved_;
  if (!s.open) return false;
  seconds = std::clamp(seconds, 0.0, 3600.0);
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(seconds * 1e7);  // relative, in 100 ns units
  if (s.timer == nullptr || due.QuadPart == 0 ||
      !SetWaitableTimer(s.timer, &due, 0, nullptr, nullptr, FALSE)) {
    return WaitForSingleObject(s.input, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
  }
  const HANDLE waits[] = {s.input, s.timer};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  CancelWaitableTimer(s.timer);
  return woke == WAIT_OBJECT_0;
}

bool Tty::Size(int* columns, int* rows) const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!saved_->open || !GetConsoleScreenBufferInfo(saved_->output, &info)) return false;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (width <= 0 || height <= 0) return false;
  *columns = width;
  *rows = height;
  return true;
}

// The console tells its size in cells only.
bool Tty::PixelSize(int*, int*) const { return false; }

// The console's keys come as events (ReadKeyEvents), never as bytes.
long Tty::Read(uint8_t*, std::size_t) { return saved_->open ? 0 : -1; }

std::optional<bool> Tty::ConsoleTakesEscapes() const { return saved_->open && saved_->escapes; }

bool Tty::ReadKeyEvents(platform::KeyboardBuffer& keys, int* speed_steps) {
  Saved& s = *saved_;
  if (!s.open) return false;
  // The input handle is signalled while events wait; a read then takes
  // them at once.
  for (;;) {
    const DWORD ready = WaitForSingleObject(s.input, 0);
    if (ready == WAIT_TIMEOUT) return true;
    if (ready != WAIT_OBJECT_0) return false;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(s.input, records, 64, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
      // A changed size is read again as each picture is drawn; focus,
      // menu and mouse events mean nothing here; a key's release neither.
      if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      const DWORD state = event.dwControlKeyState;
      Win32KeyDown down;
      down.scan = static_cast<uint8_t>(event.wVirtualScanCode);
      down.extended = (state & ENHANCED_KEY) != 0;
      down.virtual_key = event.wVirtualKeyCode;
      down.shift = (state & SHIFT_PRESSED) != 0;
      down.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
      down.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
      down.num_lock = (state & NUMLOCK_ON) != 0;
      for (WORD repeat = 0; repeat < std::max<WORD>(event.wRepeatCount, 1); ++repeat) {
        const KeyAction action = s.keys.KeyDown(down);
        switch (action.kind) {
          case KeyAction::Kind::kKey:
            keys.Push(action.key);
            break;
          case KeyAction::Kind::kSlower:
            --*speed_steps;
            break;
          case KeyAction::Kind::kFaster:
            ++*speed_steps;
            break;
          case KeyAction::Kind::kNone:
          case KeyAction::Kind::kToggleFullscreen:  // the console's own (Windows Terminal takes Alt+Enter)
          case KeyAction::Kind::kScreenshot:        // the window's
          case KeyAction::Kind::kPause:             // the console's own (it holds its output on Pause)
          case KeyAction::Kind::kRecord:            // not taken in the console
            break;
        }
        // The character the console's layout made of the key, where it typed one.
        if (event.uChar.UnicodeChar != 0) {
          s.typed.clear();
          s.keys.Char(static_cast<char16_t>(event.uChar.UnicodeChar), s.typed);
          for (const platform::KeyPress& key : s.typed) keys.Push(key);
        }
      }
    }
  }
}

bool Tty::Flush() {
  // The console takes what it is given as it is written.
  if (saved_->open && sent_ < output_.size()) {
    if (saved_->wine && saved_->escapes) {
      WriteToWine(*saved_, output_.data() + sent_, output_.size() - sent_);
    } else {
      WriteAll(saved_->output, output_.data() + sent_, output_.size() - sent_);
    }
  }
  output_.clear();
  sent_ = 0;
  return true;
}

bool Tty::FlushAll(double) { return Flush(); }

void Tty::SetDeadline(double seconds_from_now) {
  deadline_s_ = std::min(deadline_s_, Now() + seconds_from_now);
}

// Windows does not stop a console program as a job.
bool Tty::Retaken() { return false; }

void Tty::NoteEscapesUsed() { saved_->escapes_used = true; }
void Tty::NoteAlternateScreen(bool on) { saved_->alternate_screen = on; }
void Tty::NoteCursorHidden(bool hidden) { saved_->cursor_hidden = hidden; }
void Tty::NotePaletteSet(bool set) { saved_->palette_set = set; }
// The console's title is saved with GetConsoleTitleW as it is opened, and
// put back as it is restored, whether or not it keeps a title stack.
void Tty::NoteTitlePushed() {
  saved_->escapes_used = true;
  saved_->title_pushed = true;
}

void Tty::Restore() {
  Saved& s = *saved_;
  if (!s.open || s.restored) return;
  Flush();
  s.restored = true;
  if (crash_restore == &s) crash_restore = nullptr;
  RestoreConsole(s);
  if (s.filter_installed) {
    SetUnhandledExceptionFilter(s.found_filter);
    s.filter_installed = false;
  }
  raw_ = false;
}

}  // namespace zor::host
