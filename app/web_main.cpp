// zor in a web page: the demo on the page's canvas. The page creates one
// instance of the module per run, with its palette as zor.pal in the
// current directory.
#include <memory>

#include "app/demo.h"
#include "host/web/web_host.h"
#include "run/run.h"

int main() {
  auto host = std::make_unique<zor::host::WebHost>();
  auto handles = std::make_unique<zor::host::WebHandles>();
  auto pc = std::make_unique<zor::platform::Pc>(zor::platform::PcParts{
      .host = host.get(), .handles = handles.get(), .frames_per_second = zor::platform::kVgaRefreshHz});
  int exit_code = 0;
  try {
    zor::BeginRun(*pc);
    zor::DemoMain();
  } catch (const zor::RunEnded& end) {
    exit_code = end.exit_code;
  }
  zor::host::NotifyPageOfRunEnd();
  return exit_code;
}
