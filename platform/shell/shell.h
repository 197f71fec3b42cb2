#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/process.h"

// Starting other programs. Arguments always travel as a list, never through a shell, so a path or
// address holding spaces, quotes or ';' reaches the program as the one argument it was.
namespace platform::shell {

enum class Show { Normal, Hidden };

// Opens a file, folder or address with the desktop's default application (xdg-open, found on PATH).
std::optional<Process> Open(const std::string& target);

// How an opening went: opened, or the opener's reason for not opening.
struct OpenOutcome {
  bool opened = false;
  std::string failure;  // empty when opened
};

// Opens `target` like Open and waits up to waitMs for the opener's answer. An opener that exits 0,
// or still runs at the end of the wait (it then runs the application itself), has opened it. One
// that could not start, exits non-zero or dies gives its reason: its status and what it wrote on
// standard error.
OpenOutcome OpenAndCheck(const std::string& target, uint32_t waitMs);

// Starts `program` with `args`. A program is an executable file (a path, or a name found on PATH);
// anything else given as the program (a document, an address) is opened with its default application
// and the arguments are dropped. A hidden start gets its output discarded. Empty when nothing started.
std::optional<Process> Start(const std::string& program, const std::vector<std::string>& args, Show show);

}  // namespace platform::shell
