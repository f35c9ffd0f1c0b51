// Windows' hosts: the Win32 window; the console (the terminal host, asked
// for or where no window opens); none.
#include "host/host_table.h"
#include "host/win32/win32_host.h"

namespace zor::host {
namespace {

const HostEntry kHosts[] = {
    {"window", AlwaysAvailable,
     [](const Settings& settings, FrameTaker& frames) {
       return MakeWin32Host(settings.scale, settings.capture_dir, settings.fullscreen, frames);
     },
     true},
    {"terminal", TerminalAvailable, MakeTerminal, true},
    {"none", AlwaysAvailable, MakeNone, false},
};

}  // namespace

std::span<const HostEntry> Hosts() { return kHosts; }

}  // namespace zor::host
