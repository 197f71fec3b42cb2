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
  // Without a folder of the user's own for the lock, nothing would keep a second copy from writing
  // the same files: the program does not start, and says why.
  if (!instanceLock_->Problem().empty()) {
    const std::string why = std::string(kNoLockFolderText) + " (" + instanceLock_->Problem() + ")";
    std::fprintf(stderr, "zef-download-manager: %s\n", why.c_str());
    WriteProductLog(why.c_str());
    CMessageBox2D box(nullptr);
    box.singleButton = true;
    box.messageText = kNoLockFolderText;
    box.DoModal();
    return false;
  }
  // A lock that cannot be taken for any other reason counts as another copy running.
  if (!instanceLock_->Acquired()) {
    CMessageBox2D box(nullptr);
    box.singleButton = true;
    box.messageText = kAlreadyRunningText;
    box.DoModal();
    // The user came for the window: bring the running copy's forward, out of the tray if need be.
    // The click on the box is the user's action that entitles the other window to the focus.
    if (!platform::InstanceChannel::RequestForward(kInstanceName, desktop->ActivationToken())) {
      WriteProductLog("ZefDownloadManager: the running copy did not take the request to show its window");
    }
    return false;
  }
  // Without the font the buttons keep the dialog's.
  buttonFont_ = CZefFont::NewZefFont(kButtonFontHeight);
  {
    CZefDownloadManagerDlg dlg(buttonFont_ ? buttonFont_->Font() : nullptr);
    dlg.startedAtLogOn = startedAtLogOn;
    // The channel's thread hands each request to the user-interface thread, whose loop runs only
    // once the window exists: a request made while the window is still being built is kept, not
    // lost. The channel ends before the window object does.
    platform::ui::Desktop* ui = desktop.get();
    instanceChannel_ = std::make_unique<platform::InstanceChannel>(
        kInstanceName, [ui, &dlg](const std::string& token) {
          ui->PostTask([&dlg, token] {
            platform::ui::Message m(WM_BRINGTOFRONT);
            m.text = token;
            dlg.Send(m);
          });
        });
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
