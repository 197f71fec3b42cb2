#pragma once

#include <string>

namespace zeftest {

// A new empty folder under the system's temporary folder, removed with everything in it on
// destruction. path() ends with '/'.
class TempFolder {
 public:
  // Made in `parent` (a folder that exists); empty: the system's temporary folder.
  explicit TempFolder(const std::string& tag = "zef-test", const std::string& parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zeftest
