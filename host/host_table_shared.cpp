// The hosts and the setting both platforms' tables share.
#include "host/host_table.h"
#include "host/none/none_host.h"
#include "host/shown_setting.h"
#include "host/terminal/terminal_host.h"

namespace zor::host {

// Supplies the terminal and none rows of both tables with their tests and makers, and checks the
// graphics name for HostSettingsKnown.
bool TerminalAvailable(const Settings&) { return TerminalHost::Available(); }

std::unique_ptr<platform::Host> MakeTerminal(const Settings& settings) {
  return std::make_unique<TerminalHost>(settings);
}

// In the last row this guarantees that an empty ZOR_VIDEO finds a host.
bool AlwaysAvailable(const Settings&) { return true; }

std::unique_ptr<platform::Host> MakeNone(const Settings&) { return std::make_unique<NoneHost>(); }

bool TerminalGraphicsKnown(const Settings& settings, std::string* error) {
  // Needed only for the call; the choice is dropped, and `error` is left untouched on success.
  GraphicsChoice choice;
  if (GraphicsChoiceNamed(settings.terminal_graphics.c_str(), &choice)) return true;
  *error = "ZOR_TERMINAL_GRAPHICS=" + Shown(settings.terminal_graphics) +
           " is not a known way to show the picture (known: auto, sixel, kitty, kitty-direct, blocks)";
  return false;
}

}  // namespace zor::host
