// Linux's hosts: a window, a terminal, or none.
#include "host/host_table.h"

#include "host/shown_setting.h"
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

bool HostSettingsKnown(const Settings& settings, std::string* error) {
  // A bad scale returns first, so `error` names one setting even when both are wrong.
  if (!WindowScalingKnown(settings.scale.c_str())) {
    *error = "ZOR_SCALE=" + Shown(settings.scale) + " is not a known scaling (known: sharp, integer)";
    return false;
  }
  return TerminalGraphicsKnown(settings, error);
}

}  // namespace zor::host
