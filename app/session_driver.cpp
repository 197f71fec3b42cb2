#include "app/session_driver.h"

#include <algorithm>

#include "app/product_urls.h"
#include "support/product_log.h"
#include "support/text_limits.h"

CSessionDriver::CSessionDriver(std::shared_ptr<CSessionLink> link, std::shared_ptr<IController> controller,
                               std::function<std::string()> outputPath, std::shared_ptr<ISessionSystem> system,
                               bool is64bit)
    : link_(std::move(link)),
      controller_(std::move(controller)),
      outputPath_(std::move(outputPath)),
      system_(std::move(system)),
      is64bit_(is64bit) {}

void CSessionDriver::SessionThreadProc() {
  try {
    link_->SetStatisticsLine(kConnectingText);
    if (link_->AttemptCounter() > 0 && !WaitForServer()) return;
    bool completed = RunSession();
    // A session that ends after the user cancelled tells the window nothing.
    if (link_->CancelRequested()) return;
    link_->PostSessionResult(completed);
  } catch (...) {
    // The window stays open as it is; the user can still cancel.
  }
}

bool CSessionDriver::WaitForServer() {
  if (link_->AttemptCounter() > 1) link_->HideToTray();
  for (int probes = 0;;) {
    if (link_->CancelRequested()) return false;
    if (system_->IsServerReachable()) {
      link_->ResetAttemptCounter();
      return true;
    }
    ++probes;
    if (!SleepUnlessCancelled(kProbePauseMs)) return false;
    // Still unreachable after every probe: try the session anyway.
    if (probes >= kMaxProbes) return true;
  }
}

bool CSessionDriver::SleepUnlessCancelled(uint32_t ms) {
  while (ms > 0) {
    if (link_->CancelRequested()) return false;
    uint32_t slice = std::min(ms, kCancelPollMs);
    system_->SleepMs(slice);
    ms -= slice;
  }
  return !link_->CancelRequested();
}

DownloadRequest CSessionDriver::BuildRequest(bool& destinationFellBack) {
  DownloadRequest request;
  request.expectedSize = 0;
  request.segmentCount = kSegmentCount;
  std::string_view url = is64bit_ ? ProductUrlX64 : ProductUrlX86;
  std::string_view name = is64bit_ ? kInstallerNameX64 : kInstallerNameX86;
  request.sourceAddress = CopyBounded(url, DownloadRequest::kSourceAddressCapacity);
  request.resumeSection = CopyBounded(name, DownloadRequest::kResumeSectionCapacity);
  request.fileName = CopyBounded(name, DownloadRequest::kFileNameCapacity);

  std::string temp;
  if (std::optional<std::string> local = system_->LocalAppDataFolder()) {
    temp = *local + "/" + kCompanyFolder;
    system_->EnsureFolder(temp);
  } else {
    temp = system_->TempFolder();
  }
  temp += kTempFolderName;
  // Under the shared temporary folder another account may have made it first.
  request.tempFolder = system_->PrivateFolder(temp);

  destinationFellBack = false;
  if (std::optional<std::string> desktop = system_->DesktopFolder()) {
    request.destFolder = *desktop + "/";
  } else {
    request.destFolder = request.tempFolder;
    destinationFellBack = true;
  }
  return request;
}

bool CSessionDriver::RunSession() {
  if (link_->CancelRequested()) return false;
  bool destinationFellBack = false;
  DownloadRequest request = BuildRequest(destinationFellBack);
  link_->SetDestinationLine(CopyBounded(request.destFolder + request.fileName, DownloadRequest::kFolderCapacity));

  if (!controller_->Download(&request)) {
    link_->SetSessionState(SessionState::Failed);
    return false;
  }
  system_->RemoveLogOnEntry();
  const std::string installer = outputPath_();
  platform::shell::OpenOutcome opened = system_->OpenFile(installer);
  if (!opened.opened) ReportInstallerNotOpened(installer, opened.failure);
  // Emptying the temporary folder would delete the installer itself when it was written there.
  if (!destinationFellBack) system_->CleanFolder(request.tempFolder);
  link_->SetSessionState(SessionState::Completed);
  return true;
}

void CSessionDriver::ReportInstallerNotOpened(const std::string& installer, const std::string& reason) {
  WriteProductLog("Could not open the installer %s: %s", installer.c_str(), reason.c_str());
  platform::shell::RevealOutcome revealed = system_->RevealFile(installer);
  if (revealed.by == platform::shell::RevealedBy::Nothing) {
    WriteProductLog("Could not show the installer's folder: %s", revealed.failure.c_str());
  }
  link_->NoteInstallerNotOpened(installer);
}
