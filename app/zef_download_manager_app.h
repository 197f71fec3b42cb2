#pragma once

#include <memory>

#include "controls/zef_font.h"
#include "platform/sync/instance_channel.h"
#include "platform/sync/single_instance.h"

// Where the process starts: makes sure only one copy runs in the session, creates the button font
// and runs the download window modally. The window's closing ends the program.
class CZefDownloadManagerApp {
 public:
  static constexpr const char* kInstanceName = "{6B1F0D93-27C4-4e1a-9D55-C0873E2AB164}";
  static constexpr const char* kAlreadyRunningText = "Zef Download Manager is already running";
  static constexpr const char* kNoLockFolderText =
      "Zef Download Manager cannot start: no folder of your own can hold its lock";
  static constexpr int kButtonFontHeight = 14;
  static constexpr const char* kNoDisplayText =
      "zef-download-manager: cannot open the display; it needs a graphical desktop (DISPLAY or WAYLAND_DISPLAY)";
  // The program's name to the desktop's services: reverse DNS of the product host.
  static constexpr const char* kAppId = "example.quorvel.ZefDownloadManager";

  // The log-on entry started the program. Set before InitInstance.
  bool startedAtLogOn = false;

  // Runs the whole program; always false (there is no message loop of the application's own).
  bool InitInstance();
  // Deletes the button font; the process exit code.
  int ExitInstance();

  // True when the program could not start because no display could be opened.
  bool NoDisplay() const { return noDisplay_; }
  // True when the last window left a session driver thread that has not ended yet.
  bool ThreadsLeftRunning() const { return threadsLeftRunning_; }

 private:
  std::unique_ptr<CZefFont> buttonFont_;
  // Held for the life of the process; the system drops it when the process ends.
  std::unique_ptr<platform::SingleInstanceLock> instanceLock_;
  // While the window runs, later copies ask through it for the window to come forward.
  std::unique_ptr<platform::InstanceChannel> instanceChannel_;
  bool threadsLeftRunning_ = false;
  bool noDisplay_ = false;
};
