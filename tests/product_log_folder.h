#pragma once

#include <filesystem>
#include <string>

#include "support/product_info.h"
#include "tests/file_contents.h"

namespace zeftest {

// The product log's folder beside the test executable: removed before and after one test, created on
// request. Tests that use it share one folder, so their CTest entries take a common resource lock.
class ProductLogFolder {
 public:
  explicit ProductLogFolder(bool create = true)
      : folder_(std::filesystem::path(CProductInfo::GetInstallPath()) / "Log") {
    std::filesystem::remove_all(folder_);
    if (create) Create();
  }
  ~ProductLogFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  ProductLogFolder(const ProductLogFolder&) = delete;
  ProductLogFolder& operator=(const ProductLogFolder&) = delete;

  void Create() const { std::filesystem::create_directory(folder_); }
  const std::filesystem::path& Path() const { return folder_; }
  std::string ReadLog() const { return ReadFile(folder_ / "VintrelLog32.txt"); }

 private:
  std::filesystem::path folder_;
};

}  // namespace zeftest
