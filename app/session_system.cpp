/*
 * Implements ISessionSystem for the real machine. Most methods pass straight to platform helpers.
 * The object owns a NetworkWatch that starts in the constructor and a SleepInhibitor that is made
 * on the first KeepAwake(true). Both are reached only through their own members. The folder
 * methods add handling on top of the helpers: EnsureFolder accepts a folder that another process
 * creates in the meantime. PrivateFolder trims trailing slashes from the name, asks the platform
 * for a folder owned by this user, logs any refusal and returns the path with '/' appended.
 */
#include "app/session_system.h"

#include <filesystem>
#include <system_error>

#include "app/log_on_entry.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "http/server_probe.h"
#include "platform/fs/free_space.h"
#include "platform/fs/private_folder.h"
#include "platform/fs/user_folders.h"
#include "platform/net/network_watch.h"
#include "platform/session/sleep_inhibitor.h"
#include "platform/sync/thread.h"
#include "support/product_log.h"

namespace {

// Passed to the SleepInhibitor as who holds the sleep lock and why.
constexpr const char* kSleepLockWho = "Zef Download Manager";
constexpr const char* kSleepLockWhy = "Downloading Quorvel";

}  // namespace

namespace {

using Clock = platform::net::NetworkWatch::Clock;

// Milliseconds since the watch clock's epoch. SleepUnlessNetworkReturns turns such a value back
// into a time point, so a value from NetworkReturnedAt round-trips.
std::chrono::milliseconds SinceEpoch(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
}

}  // namespace

// The watch is made here, not on first use. The callback only writes the reason it is given to the
// product log.
CSessionSystem::CSessionSystem()
    : network_(std::make_unique<platform::net::NetworkWatch>([](const std::string& why) {
        WriteProductLog("A network that comes back is noticed only at the next probe: %s", why.c_str());
      })) {}

CSessionSystem::~CSessionSystem() = default;

void CSessionSystem::KeepAwake(bool awake) {
  std::lock_guard lock(awakeMutex_);
  // KeepAwake(false) before any true creates no inhibitor and just returns. The first true makes
  // the inhibitor, and every later call only toggles Hold. The lock keeps two threads from each
  // making one.
  if (!inhibitor_) {
    if (!awake) return;
    inhibitor_ = std::make_unique<platform::session::SleepInhibitor>(
        kSleepLockWho, kSleepLockWhy, [](const std::string& why) {
          WriteProductLog("The machine may sleep during the download: %s", why.c_str());
        });
  }
  inhibitor_->Hold(awake);
}

bool CSessionSystem::IsServerReachable(const std::string& productUrl) {
  // The leading :: reaches the free function of the same name, which this member hides; the global
  // g_StopDownload flag is passed with the URL.
  return ::IsServerReachable(g_StopDownload, productUrl);
}

bool CSessionSystem::HasNetwork() { return network_->Available(); }

std::optional<std::chrono::milliseconds> CSessionSystem::NetworkReturnedAt() {
  const std::optional<Clock::time_point> back = network_->LastReturn();
  if (!back) return std::nullopt;
  return SinceEpoch(*back);
}

void CSessionSystem::SleepUnlessNetworkReturns(uint32_t ms, std::chrono::milliseconds since) {
  network_->WaitForReturn(Clock::time_point(std::chrono::duration_cast<Clock::duration>(since)),
                          std::chrono::milliseconds(ms));
}

void CSessionSystem::SetMeteredListener(std::function<void(bool metered)> listener) {
  network_->SetMeteredListener(std::move(listener));
}

std::optional<uint64_t> CSessionSystem::FreeSpace(const std::string& folder) { return platform::FreeSpace(folder); }

void CSessionSystem::SleepMs(uint32_t ms) { platform::SleepMs(ms); }

std::optional<std::string> CSessionSystem::LocalAppDataFolder() { return platform::LocalAppDataFolder(); }

std::optional<std::string> CSessionSystem::DesktopFolder() { return platform::DesktopFolder(); }

std::optional<std::string> CSessionSystem::DownloadFolder() { return platform::DownloadFolder(); }

std::string CSessionSystem::TempFolder() { return platform::TempFolder(); }

platform::FileFailure CSessionSystem::EnsureFolder(const std::string& folder) {
  std::error_code ec;
  // Already a directory: an empty FileFailure, meaning success.
  if (std::filesystem::is_directory(folder, ec)) return {};
  std::filesystem::create_directory(folder, ec);
  if (!ec) return {};
  // Saved because the next is_directory call overwrites ec.
  const int error = ec.value();
  if (std::filesystem::is_directory(folder, ec)) return {};  // made by another process meanwhile
  return platform::FileFailureOf(error);
}

std::optional<std::string> CSessionSystem::PrivateFolder(const std::string& folder, platform::FileFailure& failure) {
  // Trailing slashes are trimmed, but a lone "/" is kept: "/tmp/x//" becomes "/tmp/x", while "/"
  // stays "/".
  std::string wanted = folder;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  const platform::PrivateFolder made = platform::EnsurePrivateFolder(wanted);
  // An empty path means no usable folder. `failure` is overwritten only when the platform gave a
  // reason; otherwise the caller's value is left as it was.
  if (made.path.empty()) {
    if (!made.failure.reason.empty()) failure = made.failure;
    const std::string line = "***Unable to have a temporary folder of this user's own at " + wanted + " (" +
                             made.refusal + ") or beside it";
    WriteProductLog(line.c_str());
    return std::nullopt;
  }
  // A path together with a refusal means a replacement beside the wanted folder is used; that is
  // logged.
  if (!made.refusal.empty()) {
    const std::string line = "***Temporary folder " + wanted + " not used (" + made.refusal + "); using " + made.path;
    WriteProductLog(line.c_str());
  }
  // Callers append file names directly.
  return made.path + "/";
}

void CSessionSystem::RemoveLogOnEntry() { ::RemoveLogOnEntry(); }

platform::shell::OpenOutcome CSessionSystem::OpenFile(const std::string& path) {
  // The wait for the opener's answer is bounded by kOpenerWaitMs, 10000 ms.
  return platform::shell::OpenAndCheck(path, kOpenerWaitMs);
}

platform::shell::RevealOutcome CSessionSystem::RevealFile(const std::string& path) {
  return platform::shell::RevealInFileManager(path, kOpenerWaitMs);
}

// As in IsServerReachable, :: selects the free function rather than this member.
void CSessionSystem::CleanFolder(const std::string& folder, const std::string& keep) { ::CleanFolder(folder, keep); }
