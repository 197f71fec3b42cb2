#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

// Log-on entries as XDG autostart files: <folder>/<name>.desktop whose Exec line runs `command`.
// `command` is a command line in the usual form: a program path, in double quotes when it holds
// spaces, then arguments. The exact command is kept in the entry as well, so it reads back unchanged.
bool IsAutostartName(std::string_view name);
std::optional<std::string> ReadAutostart(const std::string& folder, std::string_view name);
// What a desktop shows for an entry besides its name; empty fields are left out.
struct AutostartDetails {
  std::string icon;     // an icon-theme name or an absolute path
  std::string comment;  // one line
};
bool WriteAutostart(const std::string& folder, std::string_view name, std::string_view command,
                    const AutostartDetails& details = {});
enum class AutostartRemoval { Removed, Missing, Failed };
AutostartRemoval DeleteAutostart(const std::string& folder, std::string_view name);

// The Exec value (escaped as a desktop-entry string) that runs `command`, e.g. "\"/a b/c\"" gives
// "\"/a b/c\"" and "/x/$y arg" gives "\"/x/\\\\$y\" arg".
std::string ExecLineFor(std::string_view command);

}  // namespace platform::registry
