#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/temp_folder.h"

// A fresh temporary folder (removed at the end) with the file helpers the engine tests use.
class TestTempFolder {
 public:
  const std::string& path() const { return folder_.path(); }

  static void Write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& file) { return std::filesystem::exists(file); }

 private:
  zeftest::TempFolder folder_{"zef-engine"};
};
