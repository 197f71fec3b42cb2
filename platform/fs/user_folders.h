#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config. No trailing
// '/'. Empty optional when neither names an absolute folder.
std::optional<std::string> ConfigHomeFolder();

// Local application data: $XDG_DATA_HOME when absolute, else $HOME/.local/share, created when
// missing. No trailing '/'. Empty optional when there is no usable home or it cannot be created.
std::optional<std::string> LocalAppDataFolder();

// The desktop folder named by XDG_DESKTOP_DIR in user-dirs.dirs, else $HOME/Desktop. No trailing
// '/'. Empty optional unless it exists as a folder.
std::optional<std::string> DesktopFolder();

// The download folder named by XDG_DOWNLOAD_DIR in user-dirs.dirs, else $HOME/Downloads. No trailing
// '/'. Empty optional unless it exists as a folder.
std::optional<std::string> DownloadFolder();

// $TMPDIR when it is an absolute path, else /tmp; always ends with '/'.
std::string TempFolder();

}  // namespace platform
