/*
 * Turns the program's arguments into one action plus a log-on flag, and builds the help and
 * version texts that main prints for the Help and Version actions.
 */
#include "app/command_line.h"

#include "app/log_on_entry.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (const std::string& arg : args) {
    // The log-on flag can appear anywhere, any number of times, and combines with whichever action
    // is chosen.
    if (arg == kAtLogOnOption) {
      line.atLogOn = true;
      continue;
    }
    CommandLineAction action = CommandLineAction::Invalid;
    if (arg == "--help" || arg == "-h") action = CommandLineAction::Help;
    else if (arg == "--version") action = CommandLineAction::Version;
    // An unknown argument ends parsing at once: the result holds only Invalid and that argument,
    // so an earlier log-on flag or action is dropped.
    if (action == CommandLineAction::Invalid) return {CommandLineAction::Invalid, arg};
    // The first of several options decides.
    if (line.action == CommandLineAction::Run) line.action = action;
  }
  // For example, {"--version", "-h", "--at-log-on"} gives Version with atLogOn set, because Help
  // arrives after Version has already replaced Run.
  return line;
}

std::string UsageText() {
  return std::string("Usage: ") + kCommandName + " [--help | --version] [--at-log-on]\n"
         "Downloads the Quorvel installer to the desktop folder in four parallel segments, shows the\n"
         "progress in a window, and opens the installer when it is complete. An interrupted download\n"
         "resumes at the next start (the program registers itself to start at log-on until it is done).\n"
         "\n"
         "  -h, --help       show this help and exit\n"
         "      --version    show the version and exit\n"
         "      --at-log-on  run as the log-on entry does: wait for a network without a data limit\n"
         "                   (press Resume to download over a metered one)\n";
}

std::string VersionText(const std::string& version) { return std::string(kCommandName) + " " + version + "\n"; }
