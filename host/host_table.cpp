// Linux's hosts: a window, a terminal, or none.
#include "host/host_table.h"

#include "host/window/window_host.h"

namespace zor::host {
namespace {

// Ranks the hosts for OpenHost and checks the settings they read: with ZOR_VIDEO empty the first
// available row wins, so none, which is always available, must stay last.
const HostEntry kHosts[] = {
    {"window", WindowDisplayAvailable, MakeWindowHost, true},
    {"terminal", TerminalAvailable, MakeTerminal, true},
    {"none", AlwaysAvailable, MakeNone, false},
};

}  // namespace

std::span<const HostEntry> Hosts() { return kHosts; }

}  // namespace zor::host
