/*
 * Finds the user's standard folders from the XDG environment variables and the user-dirs.dirs
 * file, falling back to paths under $HOME. Every path comes through AbsoluteEnv or FromUserDirs,
 * which accept only absolute values and strip trailing slashes. UserDir then keeps a folder only
 * if it already exists, while LocalAppDataFolder creates one that is missing.
 */
#include "platform/fs/user_folders.h"

#include <cstdlib>
#include <filesystem>

#include "platform/fs/atomic_file.h"

namespace platform {

namespace {

std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty or relative values count as absent, so callers fall back as if the variable were
  // unset.
  if (!value || value[0] != '/') return std::nullopt;
  std::string text = value;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> Home() { return AbsoluteEnv("HOME"); }

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // The error_code overload reads a missing path or a failed check as false instead of throwing.
  return std::filesystem::is_directory(path, ec);
}

// The value of `key` (XDG_DESKTOP_DIR, XDG_DOWNLOAD_DIR) in user-dirs.dirs: a quoted "$HOME/relative"
// or absolute path.
std::optional<std::string> FromUserDirs(const std::string& configHome, const std::string& home, const std::string& key) {
  std::string contents;
  // A missing or unreadable file gives no value, and UserDir falls back to the folder under $HOME.
  if (ReadWholeFile(configHome + "/user-dirs.dirs", contents) != FileReadResult::Read) return std::nullopt;
  const std::string prefix = key + "=";
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(pos, end - pos);
    pos = end + 1;
    size_t first = line.find_first_not_of(" \t");
    // Leading blanks are skipped; comment lines and other keys do not match the prefix.
    if (first == std::string::npos || line.compare(first, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(first + prefix.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    // The first line with the key decides: an unquoted value gives up instead of trying later
    // lines.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    // Only a leading $HOME is replaced: "$HOME/Schreibtisch" becomes home + "/Schreibtisch". A
    // relative result is refused below.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') return std::nullopt;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return std::nullopt;
}

// The folder that user-dirs.dirs names under `key`, else $HOME/<fallback>; only when it exists.
std::optional<std::string> UserDir(const std::string& key, const std::string& fallback) {
  std::optional<std::string> home = Home();
  if (!home) return std::nullopt;
  std::optional<std::string> folder;
  if (std::optional<std::string> config = ConfigHomeFolder()) folder = FromUserDirs(*config, *home, key);
  // Also taken when the file names no usable value for this key.
  if (!folder) folder = *home + "/" + fallback;
  if (!IsFolder(*folder)) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> ConfigHomeFolder() {
  if (auto config = AbsoluteEnv("XDG_CONFIG_HOME")) return config;
  if (auto home = Home()) return *home + "/.config";
  return std::nullopt;
}

std::optional<std::string> LocalAppDataFolder() {
  std::optional<std::string> folder = AbsoluteEnv("XDG_DATA_HOME");
  if (!folder) {
    std::optional<std::string> home = Home();
    if (!home) return std::nullopt;
    folder = *home + "/.local/share";
  }
  if (!IsFolder(*folder)) {
    std::error_code ec;
    // Errors are ignored here; the check that follows decides.
    std::filesystem::create_directories(*folder, ec);
    if (!IsFolder(*folder)) return std::nullopt;
  }
  return folder;
}

std::optional<std::string> DesktopFolder() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::optional<std::string> DownloadFolder() { return UserDir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::string TempFolder() {
  std::optional<std::string> temp = AbsoluteEnv("TMPDIR");
  std::string folder = temp ? *temp : "/tmp";
  // AbsoluteEnv returns only paths starting with '/', so folder is never empty and back() is
  // valid.
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace platform
