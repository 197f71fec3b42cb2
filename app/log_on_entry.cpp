/*
 * Writes and removes the per-user run entry that restarts the program at log-on, through the
 * platform registry layer, and logs why a write fails.
 */
#include "app/log_on_entry.h"

#include <optional>

#include "platform/fs/module_path.h"
#include "platform/registry/registry.h"
#include "support/product_log.h"
#include "support/text_limits.h"

namespace {
constexpr size_t kPathCapacity = 260;
}

bool WriteLogOnEntry() {
  std::optional<std::string> path = platform::ExecutablePath();
  // A path that cannot be read or does not fit 260 characters is refused before anything is
  // written.
  if (!path || !FitsCapacity(*path, kPathCapacity)) {
    WriteProductLog("Log-on entry not written: the program path cannot be read or is too long");
    return false;
  }
  namespace reg = platform::registry;
  reg::WriteResult result =
      reg::WriteRunEntry(kRunKey, kLogOnValueName, "\"" + *path + "\" " + kAtLogOnOption, {kLogOnIcon, kLogOnComment});
  if (result != reg::WriteResult::Written) {
    WriteProductLog("Log-on entry not written for %s", path->c_str());
    return false;
  }
  return true;
}

bool RemoveLogOnEntry() {
  namespace reg = platform::registry;
  reg::DeleteResult result = reg::Delete(reg::Root::CurrentUser, kRunKey, kLogOnValueName);
  // Treating Missing as success lets removal be repeated.
  return result == reg::DeleteResult::Deleted || result == reg::DeleteResult::Missing;
}
