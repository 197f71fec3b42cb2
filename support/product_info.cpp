#include "support/product_info.h"

#include "platform/fs/module_path.h"

std::string CProductInfo::GetInstallPath() {
  std::optional<std::string> exe = platform::ExecutablePath();
  if (!exe) return {};
  size_t slash = exe->rfind('/');
  if (slash == std::string::npos) return *exe + "/";
  return exe->substr(0, slash + 1);
}
