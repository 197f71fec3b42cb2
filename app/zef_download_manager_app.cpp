#include "app/zef_download_manager_app.h"

#include <cstdio>

#include "app/zef_download_manager_dlg.h"
#include "controls/message_box_2d.h"
#include "platform/ui/desktop.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "support/product_log.h"

bool CZefDownloadManagerApp::InitInstance() {
  std::unique_ptr<platform::ui::Desktop> desktop = platform::ui::gtk::MakeGtkDesktop(kAppId);
  if (!desktop) {
    std::fprintf(stderr, "%s\n", kNoDisplayText);
    WriteProductLog(kNoDisplayText);
    noDisplay_ = true;
    return false;
  }
  instanceLock_ = std::make_unique<platform::SingleInstanceLock>(kInstanceName);
  // A lock that cannot be taken for any reason counts as another copy running.
  if (!instanceLock_->Acquired()) {
    CMessageBox2D box(nullptr);
    box.singleButton = true;
    box.messageText = kAlreadyRunningText;
    box.DoModal();
    // The user came for the window: bring the running copy's forward, out of the tray if need be.
    if (!platform::InstanceChannel::RequestForward(kInstanceName)) {
      WriteProductLog("ZefDownloadManager: the running copy did not take the request to show its window");
    }
    return false;
  }
  // Without the font the buttons keep the dialog's.
  buttonFont_ = CZefFont::NewZefFont(kButtonFontHeight);
  {
    CZefDownloadManagerDlg dlg(buttonFont_ ? buttonFont_->Font() : nullptr);
    // The channel's thread posts; the window, once it exists, handles it on its own thread. The
    // channel ends before the window object does.
    instanceChannel_ = std::make_unique<platform::InstanceChannel>(
        kInstanceName, [&dlg] { dlg.PostMessage(WM_BRINGTOFRONT, 0, 0); });
    dlg.DoModal();
    instanceChannel_.reset();
    threadsLeftRunning_ = dlg.DriverStillRunning();
  }
  return false;
}

int CZefDownloadManagerApp::ExitInstance() {
  buttonFont_.reset();
  return 0;
}
