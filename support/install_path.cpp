/*
 * Finds the folder of the running executable by cutting its path just after the last slash.
 */
#include "support/install_path.h"

#include <optional>

#include "platform/fs/module_path.h"

std::string InstallPath() {
  std::optional<std::string> exe = platform::ExecutablePath();
  if (!exe) return {};
  return InstallFolderOf(*exe);
}

std::string InstallFolderOf(const std::string& modulePath) {
  size_t slash = modulePath.rfind('/');
  // With no slash, the whole path gets a '/' added, so "" gives "/".
  if (slash == std::string::npos) return modulePath + "/";
  return modulePath.substr(0, slash + 1);
}
