// The hosts both platforms' tables share.
#include "host/host_table.h"
#include "host/none/none_host.h"
#include "host/terminal/terminal_host.h"

namespace zor::host {

// The settings play no part; the terminal host's own check decides.
bool TerminalAvailable(const Settings&) { return TerminalHost::Available(); }

std::unique_ptr<platform::Host> MakeTerminal(const Settings& settings, FrameTaker& frames) {
  return std::make_unique<TerminalHost>(settings, frames);
}

// Never refuses, so an entry using it is always on offer.
bool AlwaysAvailable(const Settings&) { return true; }

// Ignores both arguments: this host takes no frames.
std::unique_ptr<platform::Host> MakeNone(const Settings&, FrameTaker&) {
  return std::make_unique<NoneHost>();
}

}  // namespace zor::host
