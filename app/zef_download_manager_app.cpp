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
    return false;
  }
  // Without the font the buttons keep the dialog's.
  buttonFont_ = CZefFont::NewZefFont(kButtonFontHeight);
  {
    CZefDownloadManagerDlg dlg(buttonFont_ ? buttonFont_->Font() : nullptr);
    dlg.DoModal();
    threadsLeftRunning_ = dlg.DriverStillRunning();
  }
  return false;
}

int CZefDownloadManagerApp::ExitInstance() {
  buttonFont_.reset();
  return 0;
}
