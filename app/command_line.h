#pragma once

#include <string>
#include <vector>

// The program's command line: no arguments runs the download; --help and --version print and end;
// --at-log-on (the log-on entry's) runs it as a resume in the background.
enum class CommandLineAction { Run, Help, Version, Invalid };

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  std::string invalidArgument;  // the first argument not understood, with Invalid
  bool atLogOn = false;         // the log-on entry started the program
};

inline constexpr const char* kCommandName = "zef-download-manager";
inline constexpr int kUsageExitCode = 2;

// `args` are the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// The help text, ending with a line feed.
std::string UsageText();
// "zef-download-manager <version>" and a line feed.
std::string VersionText(const std::string& version);
