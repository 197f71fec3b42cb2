/*
 * Reads another application's accessible tree over AT-SPI and runs actions in it.
 * ForEachApplication walks the desktop's children and keeps those with the given process id. Read
 * copies one object and its whole subtree into plain AccessibleNode values, while DoActionBelow
 * searches depth-first for a role and name and runs the named action there. Caches are cleared
 * before every read so answers come fresh from the application, and each call's error is dropped
 * so a failed call leaves defaults. DumpTree renders a copied tree as indented text.
 */
#include "platform/ui/gtk/atspi_reader.h"

#include <atspi/atspi.h>

#include <functional>
#include <sstream>

namespace platform::ui::gtk {

namespace {

// Owns one reference of an AT-SPI object.
struct Ref {
  explicit Ref(AtspiAccessible* a) : obj(a) {}
  ~Ref() {
    if (obj) g_object_unref(obj);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  AtspiAccessible* obj;
};

// Takes ownership of the returned string and frees it after copying; null gives an empty string.
std::string TakeString(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Any error of a call leaves the default (an object that went away mid-read reads as empty).
void Drop(GError*& error) {
  if (error) g_clear_error(&error);
}

AccessibleNode Read(AtspiAccessible* a) {
  AccessibleNode node;
  GError* error = nullptr;
  // Clearing the cache makes role, name, states and children come from the application now rather
  // than from earlier answers.
  atspi_accessible_clear_cache(a);
  node.role = TakeString(atspi_accessible_get_role_name(a, &error));
  Drop(error);
  node.name = TakeString(atspi_accessible_get_name(a, &error));
  Drop(error);
  // The state set and the value and action interfaces are new references, released after use; an
  // object without one returns null and leaves those fields at their defaults.
  if (AtspiStateSet* states = atspi_accessible_get_state_set(a)) {
    node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
  }
  if (AtspiValue* value = atspi_accessible_get_value_iface(a)) {
    node.value = atspi_value_get_current_value(value, &error);
    Drop(error);
    node.minimum = atspi_value_get_minimum_value(value, &error);
    Drop(error);
    node.maximum = atspi_value_get_maximum_value(value, &error);
    Drop(error);
    g_object_unref(value);
  }
  if (AtspiAction* action = atspi_accessible_get_action_iface(a)) {
    const int n = atspi_action_get_n_actions(action, &error);
    Drop(error);
    for (int i = 0; i < n; ++i) {
      node.actions.push_back(TakeString(atspi_action_get_action_name(action, i, &error)));
      Drop(error);
    }
    g_object_unref(action);
  }
  const int n = atspi_accessible_get_child_count(a, &error);
  Drop(error);
  // Children are read recursively, so the whole subtree is copied; a child that cannot be fetched
  // is skipped.
  for (int i = 0; i < n; ++i) {
    Ref child(atspi_accessible_get_child_at_index(a, i, &error));
    Drop(error);
    if (child.obj) node.children.push_back(Read(child.obj));
  }
  return node;
}

// Calls fn with each application of that process until it answers true.
bool ForEachApplication(int pid, const std::function<bool(AtspiAccessible*)>& fn) {
  Ref desktop(atspi_get_desktop(0));
  if (!desktop.obj) return false;
  GError* error = nullptr;
  atspi_accessible_clear_cache(desktop.obj);
  const int n = atspi_accessible_get_child_count(desktop.obj, &error);
  Drop(error);
  for (int i = 0; i < n; ++i) {
    Ref app(atspi_accessible_get_child_at_index(desktop.obj, i, &error));
    Drop(error);
    if (!app.obj) continue;
    const guint owner = atspi_accessible_get_process_id(app.obj, &error);
    Drop(error);
    // Several desktop children can share the process id; fn is tried on each in turn until one
    // returns true.
    if (int(owner) == pid && fn(app.obj)) return true;
  }
  return false;
}

bool DoActionBelow(AtspiAccessible* a, const std::string& role, const std::string& name, const std::string& action) {
  GError* error = nullptr;
  atspi_accessible_clear_cache(a);
  const std::string r = TakeString(atspi_accessible_get_role_name(a, &error));
  Drop(error);
  const std::string nm = TakeString(atspi_accessible_get_name(a, &error));
  Drop(error);
  // Once role and name match, the node's children are never searched; if it lacks the action it
  // returns false and the search goes on with later siblings.
  if (r == role && nm == name) {
    AtspiAction* iface = atspi_accessible_get_action_iface(a);
    if (!iface) return false;
    bool done = false;
    const int n = atspi_action_get_n_actions(iface, &error);
    Drop(error);
    // Only the first action with that name is tried; the loop breaks after it whatever the result.
    for (int i = 0; i < n && !done; ++i) {
      if (TakeString(atspi_action_get_action_name(iface, i, &error)) != action) {
        Drop(error);
        continue;
      }
      done = atspi_action_do_action(iface, i, &error);
      Drop(error);
      break;
    }
    g_object_unref(iface);
    return done;
  }
  const int n = atspi_accessible_get_child_count(a, &error);
  Drop(error);
  for (int i = 0; i < n; ++i) {
    Ref child(atspi_accessible_get_child_at_index(a, i, &error));
    Drop(error);
    if (child.obj && DoActionBelow(child.obj, role, name, action)) return true;
  }
  return false;
}

std::string Number(double v) {
  std::ostringstream s;
  // Default stream formatting prints 0.5 as "0.5" and 100 as "100", without trailing zeros.
  s << v;
  return s.str();
}

void DumpInto(const AccessibleNode& node, int depth, std::string& out) {
  out += std::string(size_t(depth) * 2, ' ') + node.role + " \"" + node.name + "\"";
  // A missing bound prints as 0, so value 42 with range 0 to 100 prints as ' value=42 (0..100)'.
  if (node.value) out += " value=" + Number(*node.value) + " (" + Number(node.minimum.value_or(0)) + ".." + Number(node.maximum.value_or(0)) + ")";
  if (!node.actions.empty()) {
    out += " actions=";
    // Names are joined with bare commas, for example "press,activate".
    for (size_t i = 0; i < node.actions.size(); ++i) out += (i ? "," : "") + node.actions[i];
  }
  if (node.focused) out += " focused";
  out += "\n";
  for (const AccessibleNode& c : node.children) DumpInto(c, depth + 1, out);
}

}  // namespace

// Pre-order search: this node first, then each child's subtree in order.
const AccessibleNode* AccessibleNode::Find(const std::string& r, const std::string& n) const {
  if (role == r && name == n) return this;
  for (const AccessibleNode& c : children) {
    if (const AccessibleNode* found = c.Find(r, n)) return found;
  }
  return nullptr;
}

std::string DumpTree(const AccessibleNode& node) {
  std::string out;
  DumpInto(node, 0, out);
  return out;
}

bool AtspiReader::Connect() {
  if (atspi_init() > 1) return false;  // 0: now, 1: already
  // Fetching the desktop confirms the registry actually answers, not just that initialization
  // returned.
  Ref desktop(atspi_get_desktop(0));
  return desktop.obj != nullptr;
}

std::vector<AccessibleNode> AtspiReader::WindowsOf(int pid) {
  std::vector<AccessibleNode> windows;
  ForEachApplication(pid, [&windows](AtspiAccessible* app) {
    AccessibleNode tree = Read(app);
    for (AccessibleNode& w : tree.children) windows.push_back(std::move(w));
    // Returning false lets every application with that pid be read, collecting the top-level
    // children of all of them.
    return false;
  });
  return windows;
}

bool AtspiReader::DoAction(int pid, const std::string& role, const std::string& name, const std::string& action) {
  // Stops at the first application in which the action ran.
  return ForEachApplication(pid, [&](AtspiAccessible* app) { return DoActionBelow(app, role, name, action); });
}

}  // namespace platform::ui::gtk
