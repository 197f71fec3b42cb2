#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/thread.h"

// A fresh home folder for one test: HOME points at it, the XDG folders and the machine store follow
// it, and the proxy variables are cleared; everything is restored and removed afterwards. The path
// is all lower case, so it survives code that lower-cases commands.
class ScopedTempHome {
 public:
  ScopedTempHome() {
    static std::atomic<unsigned> counter{0};
    root_ = "/tmp/zef-test-" + std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(counter++);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/machine");
    Set("HOME", Home());
    Set("ZEF_MACHINE_CONFIG_DIR", MachineFolder());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "ZEF_DEBUG"}) Set(name, std::nullopt);
  }
  ~ScopedTempHome() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScopedTempHome(const ScopedTempHome&) = delete;
  ScopedTempHome& operator=(const ScopedTempHome&) = delete;

  // Sets (or with no value unsets) an environment variable until the end of the test.
  void Set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  const std::string& Root() const { return root_; }
  std::string Home() const { return root_ + "/home"; }
  std::string ConfigHome() const { return Home() + "/.config"; }
  std::string MachineFolder() const { return root_ + "/machine"; }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
