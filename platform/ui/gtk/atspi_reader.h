#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::ui::gtk {

// One object of an application's accessible tree as a screen reader sees it over AT-SPI.
struct AccessibleNode {
  std::string role;  // AT-SPI role name: "frame", "push button", "label", "progress bar"...
  std::string name;
  std::optional<double> value, minimum, maximum;
  std::vector<std::string> actions;
  bool focused = false;
  std::vector<AccessibleNode> children;

  // The first node at or below this one with that role and name.
  const AccessibleNode* Find(const std::string& role, const std::string& name) const;
};

// The tree as text: one line per node, two spaces of indent per level, for example
//   push button "Pause" actions=press
std::string DumpTree(const AccessibleNode& node);

// A client of the accessibility bus of the current D-Bus session (DBUS_SESSION_BUS_ADDRESS).
// Every call blocks on the bus; the application answers from its own main loop.
class AtspiReader {
 public:
  // False when no accessibility bus can be reached.
  static bool Connect();
  // The top-level windows of the application with that process id, read afresh (nothing cached).
  static std::vector<AccessibleNode> WindowsOf(int pid);
  // Runs the named action of the first object with that role and name in the application's
  // windows; false when there is none or the application refused.
  static bool DoAction(int pid, const std::string& role, const std::string& name, const std::string& action);
};

}  // namespace platform::ui::gtk
