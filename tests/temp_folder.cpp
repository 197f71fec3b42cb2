/*
 * Makes a new empty folder with a unique name, retrying names until create_directory succeeds, and
 * deletes it with everything in it on destruction.
 */
#include "tests/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

namespace zeftest {

TempFolder::TempFolder(const std::string& tag, const std::string& parent) {
  namespace fs = std::filesystem;
  // This counter is shared by every instance, so names made within one process differ even when
  // the random number repeats.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (;;) {
    fs::path candidate = (parent.empty() ? fs::temp_directory_path() : fs::path(parent)) /
                         (tag + "-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string() + "/";
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zeftest
