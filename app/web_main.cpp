// zor in a web page: the demo on the page's canvas. The page creates one
// instance of the module per run, with its palette as zor.pal in the
// current directory.
#include <memory>

#include "app/demo.h"
#include "host/web/web_host.h"

int main() {
  // Standard input and output on the page: no file or pipe can stand behind
  // them, so both count as the console (the canvas), which also puts the
  // fatal report on the canvas.
  auto host = std::make_unique<zor::host::WebHost>();
  auto handles = std::make_unique<zor::platform::ConsoleHandles>();
  auto pc = std::make_unique<zor::platform::Pc>(zor::platform::PcParts{
      .host = host.get(), .handles = handles.get(), .frames_per_second = zor::platform::kVgaRefreshHz});
  const int exit_code = zor::RunDemo(*pc);
  zor::host::NotifyPageOfRunEnd();
  return exit_code;
}
