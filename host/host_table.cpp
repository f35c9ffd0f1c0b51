// Linux's hosts: a window, a terminal, or none.
#include "host/host_table.h"

#include "host/none/none_host.h"
#include "host/shown_setting.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"

namespace zor::host {
namespace {

const HostEntry kHosts[] = {
    {"window", WindowDisplayAvailable, MakeWindowHost, true},
    {"terminal", [](const Settings&) { return TerminalHost::Available(); },
     [](const Settings& settings) -> std::unique_ptr<platform::Host> {
       return std::make_unique<TerminalHost>(settings);
     },
     true},
    {"none", [](const Settings&) { return true; },
     [](const Settings&) -> std::unique_ptr<platform::Host> { return std::make_unique<NoneHost>(); }, false},
};

}  // namespace

std::span<const HostEntry> Hosts() { return kHosts; }

bool HostSettingsKnown(const Settings& settings, std::string* error) {
  if (!WindowScalingKnown(settings.scale.c_str())) {
    *error = "ZOR_SCALE=" + Shown(settings.scale) + " is not a known scaling (known: sharp, integer)";
    return false;
  }
  GraphicsChoice choice;
  if (!GraphicsChoiceNamed(settings.terminal_graphics.c_str(), &choice)) {
    *error = "ZOR_TERMINAL_GRAPHICS=" + Shown(settings.terminal_graphics) +
             " is not a known way to show the picture (known: auto, sixel, kitty, kitty-direct, blocks)";
    return false;
  }
  return true;
}

}  // namespace zor::host
