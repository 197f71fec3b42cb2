#pragma once

#include <array>
#include <optional>
#include <string>

#include "support/registry.h"

// Which product of the family this program runs as, where it lives and where its settings file is.
class CProductInfo {
 public:
  struct ProductRow {
    const char* folderMarker;  // "/<folder>/", searched case-sensitively in the program's path
    const char* registryKey;   // under "SOFTWARE\" of the machine store; null for none
  };
  // Indexes 0 to 8 are the family's products; 9 means none of them.
  static constexpr int kNoProduct = 9;
  static const std::array<ProductRow, 9> kProducts;

  static constexpr const char* kSettingsFolder = "setting/";
  static constexpr const char* kSettingsFileName = "CurrentSettings.ini";
  static constexpr const char* kSettingsSection = "Settings";
  static constexpr const char* kProductNumberKey = "PRODUCTNUM";

  // Works from the running executable's path.
  CProductInfo() = default;
  // Works as if the executable were at `modulePath`.
  explicit CProductInfo(std::string modulePath) : modulePath_(std::move(modulePath)) {}
  virtual ~CProductInfo() = default;

  // Folder of the program's own executable, ending in '/'; empty when it cannot be determined.
  static std::string GetInstallPath();

  // The product index 0 to 9, from the program's path and, for one product, the registry.
  int DetectProduct();
  // The product's installation folder: its "AppFolder" value, "" (none or unreadable), or "-" for 9.
  std::string GetProductAppFolder(int index);
  // The settings file: under the detected product's folder when it exists there, else under the
  // program's own folder (which need not exist either).
  std::string GetSettingsFilePath();
  // "PRODUCTNUM" of section "Settings" in the settings file at `path`; 0 when missing.
  static int ReadProductNumber(const std::string& path);

 private:
  std::string ModulePath() const;
  bool ReadAppFolder(int index, std::string& folder);

  std::optional<std::string> modulePath_;  // set only when standing in for the real executable
  CRegistry registry_;
};
