#pragma once

#include <string>

namespace zeftest {

// A new empty folder under the system's temporary folder, removed with everything in it on
// destruction. path() ends with '/'.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag = "zef-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zeftest
