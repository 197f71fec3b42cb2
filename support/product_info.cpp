/*
 * Works out which product of the family the program runs as. It checks first for folder markers in
 * the executable's path and, for one product, for AppFolder values in the machine registry store.
 * From the result it derives that product's folder and the path of its settings file. A module
 * path given to the constructor replaces the running executable's path in every step, and the
 * settings file falls back to the program's own folder.
 */
#include "support/product_info.h"

#include <filesystem>

#include "platform/fs/module_path.h"
#include "platform/profile/profile.h"
#include "platform/sysinfo/debug_output.h"
#include "support/install_path.h"
#include "support/product_log.h"

// Nine products of the maker's family. Their folders and keys carry the brand and a product name,
// so none of them can occur in this program's own install location by accident.
const std::array<CProductInfo::ProductRow, 9> CProductInfo::kProducts = {{
    {"/Tarnvale Atlas Suite/", "Tarnvale\\Atlas Suite"},
    {"/Tarnvale Beacon Suite/", "Tarnvale\\Beacon Suite"},
    {"/Tarnvale Cipher Suite/", "Tarnvale\\Cipher Suite"},
    {"/Tarnvale Drift Suite/", "Tarnvale\\Drift Suite"},
    {"/Tarnvale Ember Suite/", "Tarnvale\\Ember Suite"},
    {"/Tarnvale Fathom Suite/", "Tarnvale\\Fathom Suite"},
    {"/Tarnvale Glade Suite/", nullptr},
    {"/Tarnvale Harbor Suite/", "Tarnvale\\Harbor Suite"},
    {"/Tarnvale Isle Suite/", "Tarnvale\\Isle Suite"},
}};

namespace {

// These are all rows except kProbingProduct, tried in this order, and the first marker found in
// the path decides; a path holding the markers of 3 and 4 gives 4.
constexpr int kPathTestOrder[] = {0, 1, 2, 5, 8, 4, 3, 6};
// The product whose folder marker sends detection to the registry probes.
constexpr int kProbingProduct = 7;
// Only these products are probed, and the first with a readable AppFolder that exists wins; 2, 4,
// 6 and 7 are never asked.
constexpr int kRegistryProbeOrder[] = {0, 1, 3, 5, 8};
constexpr const char* kAppFolderValue = "AppFolder";

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

void DebuggerOutput(const std::string& text) { platform::DebugOutput(text); }

}  // namespace

std::string CProductInfo::GetInstallPath() {
  try {
    return InstallPath();
  } catch (...) {
    WriteProductLog("Exception caught in CProductInfo::GetInstallPath");
    return {};
  }
}

std::string CProductInfo::ModulePath() const {
  // An empty module path matches no marker and does not exist, so detection then gives kNoProduct.
  if (modulePath_) return *modulePath_;
  return platform::ExecutablePath().value_or(std::string());
}

bool CProductInfo::ReadAppFolder(int index, std::string& folder) {
  folder.clear();
  const char* key = kProducts[static_cast<size_t>(index)].registryKey;
  if (!key) return false;
  return registry_.Get(std::string("SOFTWARE\\") + key, kAppFolderValue, folder, CRegistry::Root::LocalMachine);
}

int CProductInfo::DetectProduct() {
  std::string path = ModulePath();
  bool selfExists = Exists(path);
  for (int index : kPathTestOrder) {
    if (path.find(kProducts[static_cast<size_t>(index)].folderMarker) != std::string::npos) {
      // A marker match ends detection. If the program file is missing, the result is kNoProduct,
      // with no later marker or registry probe tried.
      return selfExists ? index : kNoProduct;
    }
  }
  if (path.find(kProducts[kProbingProduct].folderMarker) == std::string::npos) return kNoProduct;
  for (int index : kRegistryProbeOrder) {
    std::string folder;
    // A probe hit is returned even when the program file itself is missing.
    if (ReadAppFolder(index, folder) && Exists(folder)) return index;
  }
  return selfExists ? kProbingProduct : kNoProduct;
}

std::string CProductInfo::GetProductAppFolder(int index) {
  if (index == kNoProduct) index = DetectProduct();
  // Below 0 is no row either: refused like any index past the table.
  if (index > kNoProduct || index < 0) return {};
  // The "-" result makes GetSettingsFilePath try the relative candidate
  // "-setting/CurrentSettings.ini".
  if (index == kNoProduct) return "-";
  std::string folder;
  if (kProducts[static_cast<size_t>(index)].registryKey) {
    // This read uses a new CRegistry, not registry_. The folder stays empty for row 6, whose key
    // is null, and when the read fails.
    CRegistry fresh;
    fresh.Get(std::string("SOFTWARE\\") + kProducts[static_cast<size_t>(index)].registryKey, kAppFolderValue, folder,
              CRegistry::Root::LocalMachine);
  }
  return folder;
}

std::string CProductInfo::GetSettingsFilePath() {
  // The AppFolder value is joined as it stands, so one without a trailing '/' runs straight into
  // "setting/".
  std::string path = GetProductAppFolder(DetectProduct()) + kSettingsFolder + kSettingsFileName;
  DebuggerOutput("GetProductAppFolderPath Path: " + path);
  if (!Exists(path)) {
    // The program-folder candidate is returned without checking that it exists.
    path = InstallFolderOf(ModulePath()) + kSettingsFolder + kSettingsFileName;
    DebuggerOutput("GetProdInstallPath Path: " + path);
  }
  return path;
}

int CProductInfo::ReadProductNumber(const std::string& path) {
  return platform::profile::ReadInt(path, kSettingsSection, kProductNumberKey, 0);
}
