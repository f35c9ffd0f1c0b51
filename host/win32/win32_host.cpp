#include "host/win32/win32_host.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/screenshot_file.h"
#include "host/capture/target_file.h"
#include "host/frame/frame.h"
#include "host/present/presenter.h"
#include "host/win32/png.h"
#include "host/window_common/win32_keys.h"
#include "platform/error_text.h"
#include "platform/pc.h"
#include "platform/speed.h"
#include "platform/wide_text.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zor::host {
namespace {

constexpr wchar_t kClassName[] = L"zor";
// The text cursor's blink: 8 frames on, 8 off, at the VGA's 70 Hz.
constexpr double kCursorBlinkSeconds = 8.0 / 70.0;
// Faster than this the window shows only some of the frames.
constexpr double kPresentHz = 70;
// How long the title tells of a screenshot.
constexpr double kNoticeSeconds = 2;

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 1)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

// A 32-bit top-down DIB's header, for pixels as XRGB8888.
BITMAPINFO XrgbInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

class Win32Host final : public platform::Host {
 public:
  Win32Host(Scaling scaling, std::string capture_dir, bool fullscreen, FrameTaker& frames);
  ~Win32Host() override { Close(); }

  bool HasConsole() const override { return window_ != nullptr; }
  bool HasGraphicsMode() const override { return window_ != nullptr; }
  // Messages come as frames are shown and while the PC idles.
  void PollKeys(platform::Pc&) override {}
  void FrameDue(platform::Pc& pc, double due_s) override;
  void Idle(platform::Pc& pc, double until_s) override;
  void WaitForKey(platform::Pc& pc) override;
  void ShowFinalScreen(platform::Pc& pc) override;
  // Closes the window; the closing lines or a report then go on to the
  // console the run was started from, as on Linux to its terminal.
  void Leave(platform::Pc&) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Pump(platform::Pc& pc);
  // Waits for a message or the monotonic clock's `until_s`, whichever comes first.
  void WaitForMessage(const platform::Pc& pc, double until_s);
  // Shows `frame`, kept as the one on the screen.
  void Present(const platform::Pc& pc, std::shared_ptr<const Frame> frame);
  // Draws the picture: every pixel of the window, or with `changed_only`
  // the picture's rows that changed since the last draw.
  void Draw(HDC dc, bool changed_only);
  void Redraw();
  void ToggleFullscreen();
  void ShowSpeed(const platform::Pc& pc);
  void SaveScreenshot();
  void Close();

  Scaling scaling_;
  std::wstring capture_dir_;
  int next_screenshot_ = 1;
  double notice_until_s_ = 0;
  HWND window_ = nullptr;
  HANDLE timer_ = nullptr;
  platform::Pc* pc_ = nullptr;  // the PC whose messages are being handled
  Win32KeyTranslator keys_;
  std::vector<platform::KeyPress> typed_;
  bool fullscreen_ = false;
  WINDOWPLACEMENT placement_ = {};
  LONG_PTR windowed_style_ = 0;
  Presenter presenter_;
  double next_present_s_ = 0;  // while waiting for a key: the next redraw
  double start_s_ = -1;
  // While the last screen waits for its key: a key, a click or the close ends it.
  bool waiting_last_key_ = false;
  bool prompted_ = false;  // a key prompt has taken its key this run
  bool last_key_ = false;
  std::u32string closing_text_;  // for the console, as the window closes

  std::shared_ptr<const Frame> shown_;  // the frame on the screen; null before the first
  bool shown_cursor_on_ = false;
  // The frame's rows that changed since they were last drawn.
  ChangedRows rows_changed_;
  std::vector<uint32_t> xrgb_ = std::vector<uint32_t>(Frame::kWidth * Frame::kHeight);
  PictureBuilder builder_;
  SharpScaler scaler_;
};

Win32Host::Win32Host(Scaling scaling, std::string capture_dir, bool fullscreen, FrameTaker& frames)
    : scaling_(scaling), capture_dir_(Wide(capture_dir)), presenter_(frames, kPresentHz) {
  // The window's pixels are the screen's own, whatever the desktop's
  // scaling: the manifest makes the program aware of each monitor's.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kClassName;
  window_class.hIcon = LoadIconW(instance, L"zor");
  RegisterClassExW(&window_class);

  RECT work{0, 0, 1024, 768};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int steps = OpeningSteps(work.right - work.left, work.bottom - work.top);
  RECT frame{0, 0, steps * kStepWidth, steps * kStepHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  window_ =
      CreateWindowExW(0, kClassName, L"zor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    std::fprintf(stderr, "zor: no window could be opened (error %lu)\n", GetLastError());
    return;
  }
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer_ == nullptr) timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  ShowWindow(window_, SW_SHOWNORMAL);
  if (fullscreen) ToggleFullscreen();
  SetForegroundWindow(window_);
}

void Win32Host::Close() {
  if (window_ != nullptr) DestroyWindow(window_);
  window_ = nullptr;
  if (timer_ != nullptr) CloseHandle(timer_);
  timer_ = nullptr;
}

LRESULT CALLBACK Win32Host::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host == nullptr || host->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
  return host->Handle(message, wparam, lparam);
}

LRESULT Win32Host::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Closing the window ends the run; the window itself goes when it has.
      if (pc_ != nullptr) pc_->RequestQuit();
      last_key_ = true;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      if (shown_ != nullptr) Draw(dc, false);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // Draw paints every pixel
    case WM_SIZE:
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scaling: the size the system proposes
      // there, which keeps the window as large to the eye.
      if (fullscreen_) return 0;
      const RECT* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (waiting_last_key_) last_key_ = true;
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const bool repeat = (lparam & (1 << 30)) != 0;
      Win32KeyDown down;
      down.scan = static_cast<uint8_t>((lparam >> 16) & 0xFF);
      down.extended = (lparam & (1 << 24)) != 0;
      down.virtual_key = static_cast<uint16_t>(wparam);
      down.shift = GetKeyState(VK_SHIFT) < 0;
      down.ctrl = GetKeyState(VK_CONTROL) < 0;
      down.alt = GetKeyState(VK_MENU) < 0;
      down.num_lock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
      // Alt+F4 closes the window, as everywhere on Windows.
      if (down.alt && wparam == VK_F4) return DefWindowProcW(window_, message, wparam, lparam);
      const KeyAction action = keys_.KeyDown(down);
      switch (action.kind) {
        case KeyAction::Kind::kToggleFullscreen:
          if (!repeat) ToggleFullscreen();
          return 0;
        case KeyAction::Kind::kScreenshot:
          if (!repeat) SaveScreenshot();
          return 0;
        case KeyAction::Kind::kSlower:
        case KeyAction::Kind::kFaster:
          if (pc_ != nullptr && !waiting_last_key_) {
            const bool slower = action.kind == KeyAction::Kind::kSlower;
            Presenter::StepSpeed(*pc_, slower ? -1 : 1);
            ShowSpeed(*pc_);
          }
          return 0;
        case KeyAction::Kind::kRecord:
          if (pc_ != nullptr && !waiting_last_key_ && !repeat) pc_->PressRecordKey();
          return 0;
        case KeyAction::Kind::kPause:
          if (pc_ != nullptr && !waiting_last_key_ && !repeat) {
            Presenter::TogglePause(*pc_);
            notice_until_s_ = 0;  // the pause shows in the title at once
            ShowSpeed(*pc_);
          }
          return 0;
        case KeyAction::Kind::kKey:
          if (waiting_last_key_) {
            last_key_ = last_key_ || !repeat;
          } else if (pc_ != nullptr) {
            pc_->keyboard.Push(action.key);
          }
          return 0;
        case KeyAction::Kind::kNone:
          if (waiting_last_key_ && !repeat && EndsLastScreenWait(down.virtual_key)) last_key_ = true;
          return 0;
      }
      return 0;
    }
    case WM_CHAR:
      if (waiting_last_key_ || pc_ == nullptr) return 0;
      typed_.clear();
      keys_.Char(static_cast<char16_t>(wparam), typed_);
      for (const platform::KeyPress& key : typed_) pc_->keyboard.Push(key);
      return 0;
    case WM_SYSCHAR:
    case WM_SYSKEYUP:
      return 0;  // Alt with a key is the demo's, not the window menu's (no beep either)
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void Win32Host::Pump(platform::Pc& pc) {
  pc_ = &pc;
  MSG message;
  while (window_ != nullptr && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Host::WaitForMessage(const platform::Pc& pc, double until_s) {
  const double left = until_s - pc.monotonic().Now();
  if (!(left > 0)) return;
  LARGE_INTEGER due{};
  due.QuadPart = -std::max<LONGLONG>(1, static_cast<LONGLONG>(left * 1e7));
  if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
    MsgWaitForMultipleObjects(1, &timer_, FALSE, INFINITE, QS_ALLINPUT);
  } else {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000) + 1, QS_ALLINPUT);
  }
}

void Win32Host::FrameDue(platform::Pc& pc, double due_s) {
  if (window_ == nullptr) return;
  // A screenshot's notice keeps the title for a moment.
  if (pc.monotonic().Now() >= notice_until_s_) ShowSpeed(pc);
  std::shared_ptr<const Frame> frame = presenter_.FrameDue(pc, due_s);
  if (frame == nullptr) return;
  Pump(pc);
  if (!pc.QuitRequested()) Present(pc, std::move(frame));
}

void Win32Host::Idle(platform::Pc& pc, double until_s) {
  if (window_ == nullptr) return Host::Idle(pc, until_s);
  Pump(pc);
  // A pause shows in the title while the PC is held.
  if (pc.monotonic().Now() >= notice_until_s_) ShowSpeed(pc);
  if (!pc.QuitRequested()) WaitForMessage(pc, until_s);
}

void Win32Host::WaitForKey(platform::Pc& pc) {
  while (window_ != nullptr && !pc.keyboard.HasKey() && !pc.QuitRequested()) {
    Pump(pc);
    const double now = pc.monotonic().Now();
    if (now >= next_present_s_) {
      next_present_s_ = now + 1.0 / kPresentHz;
      Present(pc, presenter_.Current(pc));
    }
    if (!pc.keyboard.HasKey() && !pc.QuitRequested()) WaitForMessage(pc, next_present_s_);
  }
  prompted_ = pc.keyboard.HasKey();
}

void Win32Host::ShowFinalScreen(platform::Pc& pc) {
  if (window_ == nullptr) return;
  Present(pc, presenter_.Current(pc));
  // The closing lines, or a fatal report, go on to the console the run was
  // started from when the window closes (not when it was closed).
  DWORD mode = 0;
  if (!pc.QuitRequested() && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    closing_text_ = ConsoleText(*presenter_.Current(pc));
  }
  // Closed, or keys from a pipe or a file: nobody may be at the window to
  // end it; a report's key prompt has taken the key that ends the run.
  if (pc.QuitRequested() || !pc.dos().StdinIsConsole() || prompted_) return;
  // Out of full screen first, so that the title asking for the key is seen.
  if (fullscreen_) ToggleFullscreen();
  SetWindowTextW(window_, Wide("zor \u2013 ended, press a key").c_str());
  waiting_last_key_ = true;
  last_key_ = false;
  while (window_ != nullptr && !last_key_ && !pc.QuitRequested()) {
    Pump(pc);
    const double now = pc.monotonic().Now();
    if (now >= next_present_s_) {
      next_present_s_ = now + 1.0 / kPresentHz;
      Present(pc, presenter_.Current(pc));  // the cursor blinks on
    }
    if (!last_key_) WaitForMessage(pc, next_present_s_);
  }
  waiting_last_key_ = false;
}

void Win32Host::Leave(platform::Pc&) {
  Close();
  if (closing_text_.empty()) return;
  // As UTF-16, whatever the console's code page; a line ends in CR LF.
  std::wstring text;
  for (char32_t ch : closing_text_) {
    if (ch == U'\n') {
      text += L"\r\n";
    } else if (ch >= 0x10000) {
      text += static_cast<wchar_t>(0xD800 + ((ch - 0x10000) >> 10));
      text += static_cast<wchar_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      text += static_cast<wchar_t>(ch);
    }
  }
  closing_text_.clear();
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
}

void Win32Host::Present(const platform::Pc& pc, std::shared_ptr<const Frame> frame) {
  const double now = pc.monotonic().Now();
  if (start_s_ < 0) start_s_ = now;
  const bool cursor_on =
      !frame->IsGraphics() && static_cast<long long>((now - start_s_) / kCursorBlinkSeconds) % 2 == 0;
  // The same picture again (a still screen, the last screen between blinks)
  // costs nothing; a new one only the rows that changed.
  const bool changed = shown_ == nullptr || cursor_on != shown_cursor_on_ || !SamePicture(*frame, *shown_);
  if (!changed) return;
  builder_.Update(*frame, shown_.get(), cursor_on, xrgb_.data(), rows_changed_.Marks());
  shown_ = std::move(frame);
  shown_cursor_on_ = cursor_on;
  Redraw();
}

void Win32Host::Redraw() {
  // Where the system has asked for a repaint (uncovered, resized), all of it.
  const bool pending = GetUpdateRect(window_, nullptr, FALSE) != 0;
  HDC dc = GetDC(window_);
  Draw(dc, !pending);
  ReleaseDC(window_, dc);
  if (pending) ValidateRect(window_, nullptr);
}

// GDI's StretchDIBits: it takes the picture's pixels straight from memory,
// needs no 3D context (so the window opens as fast as any and works in a
// remote session, a virtual machine and under Wine alike), and its
// nearest-pixel stretch is exact for whole-number steps. The sharp picture
// is made first by the same scaler as on Linux, then drawn at one to one.
void Win32Host::Draw(HDC dc, bool changed_only) {
  RECT client{};
  GetClientRect(window_, &client);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return;
  const PictureRect place = PlacePicture(width, height, scaling_);
  if (!changed_only) {
    // Black around the picture.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bands[4] = {{0, 0, width, place.y},
                           {0, place.y + place.height, width, height},
                           {0, place.y, place.x, place.y + place.height},
                           {place.x + place.width, place.y, width, place.y + place.height}};
    for (const RECT& band : bands) {
      if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, black);
    }
  }
  // Rows [first, last) of a top-down picture `pixels` of `columns` pixels a
  // row, onto the window's rows from `top`, `step` window rows each. The
  // rows are handed over as a DIB of their own, so that no source offset
  // (which GDI counts from the bottom of a DIB) is involved.
  const auto blit = [&](const uint32_t* pixels, int columns, int first, int last, int top, int step_x,
                        int step_y) {
    if (last <= first) return;
    const BITMAPINFO info = XrgbInfo(columns, last - first);
    StretchDIBits(dc, place.x, top + first * step_y, columns * step_x, (last - first) * step_y, 0, 0, columns,
                  last - first, pixels + static_cast<std::size_t>(first) * columns, &info, DIB_RGB_COLORS,
                  SRCCOPY);
  };
  const bool whole_steps = place.width % Frame::kWidth == 0 && place.height % Frame::kHeight == 0;
  if (whole_steps) {
    // GDI's nearest-pixel stretch is exact for whole-number steps.
    SetStretchBltMode(dc, COLORONCOLOR);
    const int across = place.width / Frame::kWidth, down = place.height / Frame::kHeight;
    for (int row = 0; row < Frame::kHeight;) {
      if (changed_only && rows_changed_.Marks()[row] == 0) {
        ++row;
        continue;
      }
      int end = row + 1;
      while (end < Frame::kHeight && (!changed_only || rows_changed_.Marks()[end] != 0)) ++end;
      blit(xrgb_.data(), Frame::kWidth, row, end, place.y, across, down);
      row = end;
    }
    rows_changed_.Clear();
    scaler_.Forget();  // the rows it did not see
    return;
  }
  if (scaling_ == Scaling::kInteger) {
    rows_changed_.Clear();
    scaler_.Forget();
    // Whole steps of 320x240 that are no whole multiple of the frame (or
    // below one step): GDI's nearest pixel, stretched whole.
    const BITMAPINFO info = XrgbInfo(Frame::kWidth, Frame::kHeight);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, place.x, place.y, place.width, place.height, 0, 0, Frame::kWidth, Frame::kHeight,
                  xrgb_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    return;
  }
  // The sharp picture, made by the same scaler as on Linux, drawn at one to
  // one: the rows it made anew, or all of them.
  if (scaler_.Width() != place.width || scaler_.Height() != place.height) {
    scaler_.Resize(place.width, place.height);
  }
  int first = 0, last = 0;
  scaler_.Scale(xrgb_.data(), rows_changed_.Marks(), &first, &last);
  rows_changed_.Clear();
  if (!changed_only) first = 0, last = place.height;
  blit(scaler_.Pixels(), place.width, first, last, place.y, 1, 1);
}

void Win32Host::ToggleFullscreen() {
  if (!fullscreen_) {
    // Borderless over the whole monitor the window is on.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    placement_.length = sizeof placement_;
    GetWindowPlacement(window_, &placement_);
    windowed_style_ = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_ & ~WS_OVERLAPPEDWINDOW);
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    fullscreen_ = true;
  } else {
    SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_);
    SetWindowPlacement(window_, &placement_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    fullscreen_ = false;
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void Win32Host::SaveScreenshot() {
  if (shown_ == nullptr || pc_ == nullptr) return;
  std::wstring folder = capture_dir_;
  if (folder.empty()) {
    PWSTR pictures = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &pictures) == S_OK)
      folder = pictures;
    CoTaskMemFree(pictures);
  }
  // Written whole before it has a name, and named from the next free number.
  const std::string png = IndexedPng(shown_->Rendered());
  const std::string where = platform::Utf8(folder);
  std::string error;
  const std::string path = SaveNumbered(
      where, &next_screenshot_,
      [&](TargetFile* file, std::string* why) {
        if (png.empty()) *why = "out of memory";
        return !png.empty() && file->Write(png.data(), png.size(), why);
      },
      &error);
  const std::string notice =
      path.empty() ? ScreenshotFailedNotice(where, error, "") : ScreenshotSavedNotice(path, "");
  if (path.empty()) platform::WriteErrorText(stderr, "zor: " + notice + "\n");
  // The title says so for a moment; then the speed again.
  SetWindowTextW(window_, Wide("zor \u2013 " + notice).c_str());
  notice_until_s_ = pc_->monotonic().Now() + kNoticeSeconds;
  presenter_.ForgetTitle();  // the speed's title again once the notice is over
}

void Win32Host::ShowSpeed(const platform::Pc& pc) {
  if (const std::optional<std::string> title = presenter_.TitleChange(pc))
    SetWindowTextW(window_, Wide(*title).c_str());
}

}  // namespace

std::unique_ptr<platform::Host> MakeWin32Host(Scaling scaling, const std::string& capture_dir,
                                              bool fullscreen, FrameTaker& frames) {
  return std::make_unique<Win32Host>(scaling, capture_dir, fullscreen, frames);
}

}  // namespace zor::host
