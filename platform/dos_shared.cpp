// The DOS services that hold on every host system: the console's device
// information and the buffered standard output.
#include <cerrno>

#include "platform/dos.h"
#include "platform/pc.h"

namespace zor::platform {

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
