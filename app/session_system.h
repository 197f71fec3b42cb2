#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fs/file_failure.h"
#include "platform/shell/file_manager.h"
#include "platform/shell/shell.h"

namespace platform::net {
class NetworkWatch;
}
namespace platform::session {
class SleepInhibitor;
}

// The outside world as the session driver sees it: the server probe, sleeping, the user's folders,
// the log-on entry, opening the installer and emptying the temporary folder. Tests replace it.
class ISessionSystem {
 public:
  virtual ~ISessionSystem() = default;
  // Whether the server of `productUrl` answers at all (any HTTP status).
  virtual bool IsServerReachable(const std::string& productUrl) = 0;
  // Whether this machine reaches any network at all; asked after a probe failed.
  virtual bool HasNetwork() { return true; }
  // When this machine's network last came back after being unavailable, on Now()'s clock; none
  // when it has not.
  virtual std::optional<std::chrono::milliseconds> NetworkReturnedAt() { return std::nullopt; }
  // Sleeps as SleepMs does, but ends as soon as the network comes back at or after `since`.
  virtual void SleepUnlessNetworkReturns(uint32_t ms, std::chrono::milliseconds since) {
    (void)since;
    SleepMs(ms);
  }
  // `listener` hears whether the desktop marks the network as metered: at once when that is known,
  // then at every change, on any thread, one call at a time. Empty stops it; that returns once no
  // call runs. Where nothing can tell, the network is unmetered.
  virtual void SetMeteredListener(std::function<void(bool metered)> listener) {
    if (listener) listener(false);
  }
  // Bytes free for the user on the file system of `folder`; none when unknown.
  virtual std::optional<uint64_t> FreeSpace(const std::string& folder) {
    (void)folder;
    return std::nullopt;
  }
  virtual void SleepMs(uint32_t ms) = 0;
  // A steady clock; SleepMs advances it.
  virtual std::chrono::milliseconds Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  // No trailing '/'; empty when the folder cannot be had.
  virtual std::optional<std::string> LocalAppDataFolder() = 0;
  virtual std::optional<std::string> DesktopFolder() = 0;
  // The user's download folder when it exists; no trailing '/'.
  virtual std::optional<std::string> DownloadFolder() = 0;
  // Ends with '/'.
  virtual std::string TempFolder() = 0;
  // Creates the folder unless it already is one; why it is not there when it cannot be made.
  virtual platform::FileFailure EnsureFolder(const std::string& folder) = 0;
  // The folder (ending with '/') to use for `folder`: itself when it is the user's alone, created
  // owner-only when missing, else its replacement "<folder>-<uid>" on the same terms (with a
  // product-log line why), which every later run finds again. None when neither can be had; then
  // `failure` says why when the system would not make one (it is left alone when only other
  // accounts' folders stood in the way).
  virtual std::optional<std::string> PrivateFolder(const std::string& folder, platform::FileFailure& failure) = 0;
  virtual void RemoveLogOnEntry() = 0;
  // Opens a file with the desktop's default application ("OPEN") and waits, bounded, for the answer.
  virtual platform::shell::OpenOutcome OpenFile(const std::string& path) = 0;
  // Shows the file in the file manager, or at least opens its folder.
  virtual platform::shell::RevealOutcome RevealFile(const std::string& path) = 0;
  // Deletes every file of `folder` except one named `keep` (none when empty).
  virtual void CleanFolder(const std::string& folder, const std::string& keep) = 0;
  // Whether the session should keep the machine from sleeping on idle; any thread, never blocks.
  virtual void KeepAwake(bool) {}
};

// The real one.
class CSessionSystem : public ISessionSystem {
 public:
  bool IsServerReachable(const std::string& productUrl) override;
  bool HasNetwork() override;
  std::optional<std::chrono::milliseconds> NetworkReturnedAt() override;
  void SleepUnlessNetworkReturns(uint32_t ms, std::chrono::milliseconds since) override;
  void SetMeteredListener(std::function<void(bool metered)> listener) override;
  std::optional<uint64_t> FreeSpace(const std::string& folder) override;
  void SleepMs(uint32_t ms) override;
  std::optional<std::string> LocalAppDataFolder() override;
  std::optional<std::string> DesktopFolder() override;
  std::optional<std::string> DownloadFolder() override;
  std::string TempFolder() override;
  platform::FileFailure EnsureFolder(const std::string& folder) override;
  std::optional<std::string> PrivateFolder(const std::string& folder, platform::FileFailure& failure) override;
  void RemoveLogOnEntry() override;
  // How long the desktop's opener may take to answer; one still running then runs the application.
  static constexpr uint32_t kOpenerWaitMs = 10000;

  platform::shell::OpenOutcome OpenFile(const std::string& path) override;
  platform::shell::RevealOutcome RevealFile(const std::string& path) override;
  void CleanFolder(const std::string& folder, const std::string& keep) override;
  void KeepAwake(bool awake) override;

  CSessionSystem();
  ~CSessionSystem() override;

 private:
  std::mutex awakeMutex_;
  std::unique_ptr<platform::session::SleepInhibitor> inhibitor_;  // guarded by awakeMutex_; made on first use
  // Watching from the start, so a network that goes while the first session runs is seen coming back.
  const std::unique_ptr<platform::net::NetworkWatch> network_;
};
