// The DOS services that hold on every host system: the console's device
// information, the buffered standard output and the lines saying why.
#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/shown.h"

namespace zor::platform {
namespace {

void WriteAll(StandardHandles& handles, int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    long n = handles.Write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Dos::Explain(const std::string& why) {
  if (why.empty()) return;  // a host system that could not say
  // Whatever it quotes (a folder's name, a path) stays on the one line
  // and sends the terminal nothing but text.
  std::string line = "zor: " + Shown(why) + "\n";
  if (handles_.IsTerminal(2)) {
    explanations_.push_back(std::move(line));
  } else {
    WriteAll(handles_, 2, line);
  }
}

void Dos::WriteExplanations() {
  for (const std::string& line : explanations_) WriteAll(handles_, 2, line);
  explanations_.clear();
}

bool Dos::StdinIsConsole() const { return pc_.host.HasConsole() && !handles_.IsRedirected(0); }
bool Dos::StdoutIsConsole() const { return pc_.host.HasConsole() && handles_.IsTerminal(1); }

void Dos::WriteStdout(uint8_t ch) {
  if (StdoutIsConsole()) {
    pc_.vga.WriteTeletype(ch, pc_.vga.IsGraphics() ? kConsoleColour : 0x07);
    return;
  }
  stdout_buffer_[stdout_len_++] = ch;
  if (stdout_len_ == sizeof stdout_buffer_) FlushStdout();
}

void Dos::FlushStdout() {
  std::size_t done = 0;
  while (done < stdout_len_) {
    long n = handles_.Write(1, stdout_buffer_ + done, stdout_len_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed or full output: the bytes are lost, as on DOS
    done += static_cast<std::size_t>(n);
  }
  stdout_len_ = 0;
}

}  // namespace zor::platform
