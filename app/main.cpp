// zor: rising flames in 320x200, 256 colours, until Esc.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/demo.h"
#include "app/drive.h"
#include "app/options.h"
#include "host/open_host.h"
#include "platform/end_signals.h"

int main(int argc, char** argv) {
  zor::platform::ReserveStandardHandles();
  if (std::optional<int> answered = zor::AnswerCommandLine(argc, argv, stdout, stderr)) return *answered;
  // From here on SIGTERM, SIGHUP, SIGINT and SIGQUIT end the run as Esc does.
  zor::platform::EndSignals end_signals;
  // Only the PC's current directory may move; relative paths of the
  // settings (ZOR_RECORD) keep meaning the folder zor started in.
  char start[4096];
  const std::string drive =
      zor::ChooseDemoDrive(zor::OwnPath(), getcwd(start, sizeof start) ? start : "", stderr);
  std::string error;
  const std::optional<zor::host::Settings> settings =
      zor::host::ParseSettings(zor::host::ReadSettings(), &error);
  std::unique_ptr<zor::host::OpenedHost> hosts = settings ? zor::host::OpenHost(*settings, &error) : nullptr;
  if (!hosts) {
    std::fprintf(stderr, "zor: %s\n", error.c_str());
    return 2;
  }
  // On the heap, as large as it is (the VGA's memory alone is 75 KB), and
  // gone before the hosts it shows on.
  auto pc = std::make_unique<zor::platform::Pc>(zor::platform::PcParts{
      .host = &hosts->host(), .frames_per_second = hosts->Speed(), .current_directory = drive});
  int exit_code = zor::RunDemo(*pc);
  // A recording that was asked for and not made is no success.
  if (exit_code == 0 && hosts->RecordingFailed()) exit_code = 1;
  // Everything the run leaves is in place (the recording, the terminal)
  // before a signal that asked for the end ends the process.
  pc.reset();
  hosts.reset();
  end_signals.EndProcessIfRequested();
  return exit_code;
}
