// Zef Download Manager: downloads the product installer and opens it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/zef_download_manager_app.h"

int main(int argc, char** argv) {
  CommandLine line = ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (line.action) {
    case CommandLineAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLineAction::Version:
      std::fputs(VersionText(ZEF_VERSION).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLineAction::Invalid:
      std::fprintf(stderr, "%s: unknown option '%s'\n%s", kCommandName, line.invalidArgument.c_str(),
                   UsageText().c_str());
      return kUsageExitCode;
    case CommandLineAction::Run:
      break;
  }

  CZefDownloadManagerApp app;
  app.startedAtLogOn = line.atLogOn;
  app.InitInstance();
  int code = app.ExitInstance();
  if (app.NoDisplay()) code = 1;
  if (app.ThreadsLeftRunning()) {
    // A session driver that outlived its bounded wait must not meet the process's static
    // destructors: end here, as the process would end its remaining threads.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
