#pragma once

#include <cstdint>
#include <string>

// Showing a file to the user in the desktop's file manager.
namespace platform::shell {

enum class RevealedBy { FileManager, FolderOpened, Nothing };

struct RevealOutcome {
  RevealedBy by = RevealedBy::Nothing;
  // Why the file manager did not show it (and, with Nothing, why the folder did not open either).
  std::string failure;
};

// Asks the file manager on the session bus to show `path` selected in its folder
// (org.freedesktop.FileManager1.ShowItems); where none answers, opens the containing folder with the
// desktop's default application, waiting up to waitMs for the opener's answer.
RevealOutcome RevealInFileManager(const std::string& path, uint32_t waitMs);

}  // namespace platform::shell
