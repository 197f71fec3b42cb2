#include "app/session_system.h"

#include <filesystem>
#include <system_error>

#include "app/log_on_entry.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "http/server_probe.h"
#include "platform/fs/user_folders.h"
#include "platform/sync/thread.h"

bool CSessionSystem::IsServerReachable() { return ::IsServerReachable(g_StopDownload); }

void CSessionSystem::SleepMs(uint32_t ms) { platform::SleepMs(ms); }

std::optional<std::string> CSessionSystem::LocalAppDataFolder() { return platform::LocalAppDataFolder(); }

std::optional<std::string> CSessionSystem::DesktopFolder() { return platform::DesktopFolder(); }

std::string CSessionSystem::TempFolder() { return platform::TempFolder(); }

void CSessionSystem::EnsureFolder(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
}

void CSessionSystem::RemoveLogOnEntry() { ::RemoveLogOnEntry(); }

platform::shell::OpenOutcome CSessionSystem::OpenFile(const std::string& path) {
  return platform::shell::OpenAndCheck(path, kOpenerWaitMs);
}

platform::shell::RevealOutcome CSessionSystem::RevealFile(const std::string& path) {
  return platform::shell::RevealInFileManager(path, kOpenerWaitMs);
}

void CSessionSystem::CleanFolder(const std::string& folder) { ::CleanFolder(folder); }
