#include "app/session_driver.h"

#include <algorithm>

#include "app/product_urls.h"
#include "app/signing_keys.h"
#include "engine/disk_full_text.h"
#include "support/download_log.h"
#include "support/product_log.h"
#include "support/text_limits.h"

CSessionDriver::CSessionDriver(std::shared_ptr<CSessionLink> link, std::shared_ptr<IController> controller,
                               std::function<std::string()> outputPath, std::shared_ptr<ISessionSystem> system,
                               bool is64bit, std::shared_ptr<CSessionRetry> retry,
                               std::function<SessionReport()> report, std::shared_ptr<CMeteredGate> gate)
    : link_(std::move(link)),
      controller_(std::move(controller)),
      outputPath_(std::move(outputPath)),
      system_(std::move(system)),
      is64bit_(is64bit),
      retry_(std::move(retry)),
      report_(std::move(report)),
      gate_(std::move(gate)) {}

void CSessionDriver::SessionThreadProc() {
  try {
    const std::string waitText = retry_ ? retry_->WaitText() : std::string();
    link_->SetStatisticsLine(waitText.empty() ? kConnectingText : waitText);
    if (!WaitForGate() || !WaitForRoom() || !WaitForNextSession()) return;
    if (link_->AttemptCounter() > 0 && !WaitForServer()) return;
    // The network may have turned metered while the attempt waited.
    if (!WaitForGate()) return;
    bool completed = RunSession();
    // A session that ends after the user cancelled tells the window nothing.
    if (link_->CancelRequested()) return;
    link_->PostSessionResult(completed);
  } catch (...) {
    // The window stays open as it is; the user can still cancel.
  }
}

bool CSessionDriver::WaitForGate() {
  return !gate_ || gate_->WaitUntilOpen([this] { return link_->CancelRequested(); });
}

bool CSessionDriver::WaitForNextSession() {
  if (!retry_) return true;
  const CSessionRetry::Ms startAt = retry_->NextSessionAt();
  const std::optional<CSessionRetry::Ms> offlineSince = retry_->OfflineWaitSince();
  for (;;) {
    if (link_->CancelRequested()) return false;
    const CSessionRetry::Ms now = system_->Now();
    if (now >= startAt) return true;
    if (NetworkReturnedSince(offlineSince)) {
      g_DownloadLog.Write("#####The network is back: asking the server now");
      return true;
    }
    Pause(static_cast<uint32_t>(std::min<int64_t>((startAt - now).count(), kCancelPollMs)), offlineSince);
  }
}

bool CSessionDriver::WaitForRoom() {
  const FailureReason failure = retry_ ? retry_->LastFailure() : FailureReason{};
  if (failure.roomBytes == 0) return true;
  for (;;) {
    if (link_->CancelRequested()) return false;
    const std::optional<uint64_t> free = system_->FreeSpace(failure.roomFolder);
    if (!free || *free >= failure.roomBytes) return true;
    if (!SleepUnlessCancelled(kRoomPollMs)) return false;
  }
}

bool CSessionDriver::WaitForServer() {
  // A failure that waiting does not cure stays in sight with its reason until the notice.
  const bool lasting = retry_ && retry_->LastFailure().lasting;
  if (link_->AttemptCounter() > 1 && !lasting) link_->HideToTray();
  const std::shared_ptr<CRequestBudget> budget = retry_ ? retry_->Budget() : nullptr;
  auto cancelled = [this] { return link_->CancelRequested(); };
  const CSessionRetry::Ms waitEnds = system_->Now() + CRetryBackoff::kLongestServerWait;
  for (int probes = 0;;) {
    if (link_->CancelRequested()) return false;
    // Not even a probe goes out over a network that the gate keeps the download off.
    if (!WaitForGate()) return false;
    // A refused connection costs the server nothing; only a probe that it answered is counted.
    if (budget && !budget->WaitForRoom(cancelled)) return false;
    if (system_->IsServerReachable(std::string(ProductUrl()))) {
      if (budget) budget->Record(budget->Now());
      if (retry_) retry_->ServerAnswered();
      // An answering server cures only what waiting for it can: a lasting failure keeps counting
      // toward the retry limit, so the attempts end through the failure notice.
      if (!lasting) link_->ResetAttemptCounter();
      // Back from being unreachable: start when the back-off drawn at the last failed probe says.
      return probes == 0 || WaitForNextSession();
    }
    // The moment is taken before the network is asked: a return seen after that question is never
    // earlier than the wait it ends.
    const CSessionRetry::Ms now = system_->Now();
    const bool offline = !system_->HasNetwork();
    const uint32_t pause =
        retry_ ? static_cast<uint32_t>(retry_->ProbeFailed(now, offline).count()) : kProbePauseMs;
    ++probes;
    // Probed for as long as a wait may last: try the session now, at a moment of this client's own
    // probes, not at a deadline shared by every client that began failing with it.
    if (now >= waitEnds) return true;
    const std::optional<CSessionRetry::Ms> offlineSince = offline ? std::optional(now) : std::nullopt;
    if (!SleepUnlessCancelled(pause, offlineSince)) return false;
    if (NetworkReturnedSince(offlineSince)) {
      g_DownloadLog.Write("#####The network is back: asking the server now");
    }
    // Still unreachable after every probe: try the session anyway.
    if (probes >= kMaxProbes) return true;
  }
}

namespace {

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string_view CSessionDriver::ProductUrl() const { return is64bit_ ? ProductUrlX64 : ProductUrlX86; }

bool CSessionDriver::SleepUnlessCancelled(uint32_t ms, std::optional<CSessionRetry::Ms> offlineSince) {
  while (ms > 0) {
    if (link_->CancelRequested()) return false;
    if (NetworkReturnedSince(offlineSince)) break;
    uint32_t slice = std::min(ms, kCancelPollMs);
    Pause(slice, offlineSince);
    ms -= slice;
  }
  return !link_->CancelRequested();
}

void CSessionDriver::Pause(uint32_t ms, std::optional<CSessionRetry::Ms> offlineSince) {
  if (offlineSince) system_->SleepUnlessNetworkReturns(ms, *offlineSince);
  else system_->SleepMs(ms);
}

bool CSessionDriver::NetworkReturnedSince(std::optional<CSessionRetry::Ms> offlineSince) {
  if (!offlineSince) return false;
  const std::optional<CSessionRetry::Ms> back = system_->NetworkReturnedAt();
  return back && *back >= *offlineSince;
}

DownloadRequest CSessionDriver::BuildRequest(bool& destinationFellBack) {
  DownloadRequest request;
  request.expectedSize = 0;
  request.segmentCount = kSegmentCount;
  std::string_view url = ProductUrl();
  std::string_view name = is64bit_ ? kInstallerNameX64 : kInstallerNameX86;
  request.sourceAddress = CopyBounded(url, DownloadRequest::kSourceAddressCapacity);
  request.resumeSection = CopyBounded(name, DownloadRequest::kResumeSectionCapacity);
  request.fileName = CopyBounded(name, DownloadRequest::kFileNameCapacity);
  request.signingKeys = SigningKeys();
  request.signatureFloor = kSignatureFloor;

  std::string temp;
  platform::FileFailure companyFailure;
  if (std::optional<std::string> local = system_->LocalAppDataFolder()) {
    temp = *local + "/" + kCompanyFolder;
    companyFailure = system_->EnsureFolder(temp);
  } else {
    temp = system_->TempFolder();
  }
  const std::string company = temp;
  temp += kTempFolderName;
  // Under the shared temporary folder another account may have made it first. Empty when there is
  // no folder of the user's own: nothing may be written then.
  platform::FileFailure failure;
  request.tempFolder = system_->PrivateFolder(temp, failure).value_or("");
  noTempFolderText_.clear();
  if (request.tempFolder.empty()) {
    // A folder above that could not be made is the cause of whatever making the one below says.
    if (!companyFailure.reason.empty()) noTempFolderText_ = WriteFailureText(WithoutSlash(company), companyFailure);
    else if (!failure.reason.empty()) noTempFolderText_ = WriteFailureText(WithoutSlash(temp), failure);
    else noTempFolderText_ = kNoTempFolderText;
  }

  destinationFellBack = false;
  // Without a desktop the user's download folder is where people look next; the hidden temporary
  // folder is the last resort.
  if (std::optional<std::string> desktop = system_->DesktopFolder()) {
    request.destFolder = *desktop + "/";
  } else if (std::optional<std::string> downloads = system_->DownloadFolder()) {
    request.destFolder = *downloads + "/";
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
  if (request.tempFolder.empty()) {
    // No later attempt finds a folder of the user's own either: the attempts end through the notice.
    const FailureReason failure(noTempFolderText_, true);
    link_->SetStatisticsLine(failure.text);
    WriteProductLog("Download attempt failed: %s", failure.text.c_str());
    if (retry_) retry_->SessionEnded(system_->Now(), false, std::nullopt, failure);
    link_->SetSessionState(SessionState::Failed);
    return false;
  }
  link_->SetDestinationLine(CopyBounded(request.destFolder + request.fileName, DownloadRequest::kFolderCapacity));

  const bool downloaded = controller_->Download(&request);
  ReportSession(downloaded);
  if (!downloaded) {
    link_->SetSessionState(SessionState::Failed);
    return false;
  }
  system_->RemoveLogOnEntry();
  const std::string installer = outputPath_();
  platform::shell::OpenOutcome opened = system_->OpenFile(installer);
  if (!opened.opened) ReportInstallerNotOpened(installer, opened.failure);
  // The installer itself stays when it was written into the temporary folder; the parts, the state
  // and the log go either way.
  system_->CleanFolder(request.tempFolder, destinationFellBack ? request.fileName : std::string());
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

void CSessionDriver::ReportSession(bool completed) {
  if (!retry_) return;
  const SessionReport report = report_ ? report_() : SessionReport{};
  std::optional<CSessionRetry::Ms> retryAfter;
  if (report.retryAfter) retryAfter = std::chrono::duration_cast<CSessionRetry::Ms>(*report.retryAfter);
  const FailureReason failure = completed ? FailureReason{} : report.failure;
  const CSessionRetry::Ms now = system_->Now();
  const bool offline = !completed && !system_->HasNetwork();
  const CSessionRetry::Ms wait =
      retry_->SessionEnded(now, completed || report.movedBytes, retryAfter, failure, offline);
  if (completed) return;
  if (failure.Known()) {
    link_->SetStatisticsLine(failure.text);
    WriteProductLog("Download attempt failed: %s", failure.text.c_str());
  }
  g_DownloadLog.Write("#####Attempt ended without the file; the next one starts in %lld s",
                      static_cast<long long>(wait.count() / 1000));
}
