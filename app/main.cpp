// zor: rising flames in 320x200, 256 colours, until Esc.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/demo.h"
#include "app/drive.h"
#include "app/options.h"
#include "host/open_host.h"
#include "platform/end_signals.h"
#include "platform/error_text.h"
#include "platform/shown.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zor::platform::ReserveStandardHandles();
  zor::host::RawSettings raw = zor::host::ReadSettings();
  std::string palette;
  const std::vector<std::string> arguments = zor::ProgramArguments(argc, argv);
  std::vector<const char*> args;
  for (const std::string& a : arguments) args.push_back(a.c_str());
  if (std::optional<int> answered =
          zor::AnswerCommandLine(static_cast<int>(args.size()), args.data(), stdout, stderr, &raw, &palette))
    return *answered;
  // From here on SIGTERM, SIGHUP, SIGINT and SIGQUIT end the run as Esc does.
  zor::platform::EndSignals end_signals;
  // Only the PC's current directory may move; relative paths of the
  // settings (the recording's) keep meaning the folder zor started in.
  std::string error;
  const std::unique_ptr<zor::DemoDrive> drive =
      zor::OpenDemoDrive(palette, zor::StartFolder(), stderr, &error);
  const std::optional<zor::host::Settings> settings =
      drive ? zor::host::ParseSettings(raw, &error) : std::nullopt;
  std::unique_ptr<zor::host::OpenedHost> hosts = settings ? zor::host::OpenHost(*settings, &error) : nullptr;
  if (!hosts) {
    zor::platform::WriteErrorText(stderr, "zor: " + zor::platform::Shown(error) + "\n");
    return zor::kExitRefused;
  }
  // On the heap, as large as it is (the VGA's memory alone is 75 KB), and
  // gone before the hosts it shows on.
  auto pc = std::make_unique<zor::platform::Pc>(zor::platform::PcParts{.host = &hosts->host(),
                                                                       .files = &drive->files,
                                                                       .frames_per_second = hosts->Speed(),
                                                                       .current_directory = drive->folder});
  int exit_code = zor::RunDemo(*pc);
  // A recording that was asked for and not made is no success.
  if (exit_code == zor::kExitEnded && hosts->RecordingFailed()) exit_code = zor::kExitFatal;
  // Everything the run leaves is in place (the recording, the terminal)
  // before a signal that asked for the end ends the process.
  pc.reset();
  hosts.reset();
  end_signals.EndProcessIfRequested();
  return exit_code;
}
