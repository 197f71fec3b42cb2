#pragma once

#include <filesystem>
#include <string>

#include "tests/file_contents.h"
#include "tests/temp_folder.h"

// A fresh temporary folder (removed at the end) with the file helpers the engine tests use.
class TestTempFolder {
 public:
  const std::string& path() const { return folder_.path(); }

  static void Write(const std::string& file, const std::string& bytes) { zeftest::WriteFile(file, bytes); }
  static std::string Read(const std::string& file) { return zeftest::ReadFile(file); }
  static bool Exists(const std::string& file) { return std::filesystem::exists(file); }

 private:
  zeftest::TempFolder folder_{"zef-engine"};
};
