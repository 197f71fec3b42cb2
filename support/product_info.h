#pragma once

#include <string>

// Which product of the family this program runs as, where it lives and where its settings file is.
class CProductInfo {
 public:
  // Folder of the program's own executable, ending in '/'; empty when it cannot be determined.
  static std::string GetInstallPath();
};
