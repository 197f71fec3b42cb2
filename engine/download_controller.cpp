#include "engine/download_controller.h"

#include <algorithm>
#include <chrono>

#include "engine/download_digests.h"
#include "engine/engine_globals.h"
#include "engine/segment_split.h"
#include "support/download_log.h"
#include "support/product_log.h"

namespace {

constexpr const char* kFileChangedText = "The installer changed on the server; starting again";

// How long Stop waits for Download to leave its current step; each step aborts within 250 ms.
constexpr auto kTeardownLockWait = std::chrono::milliseconds(3000);
// How long destruction waits for a Download still running on another thread.
constexpr auto kDestroyWait = std::chrono::milliseconds(5000);

}  // namespace

CDownloadController::CDownloadController(uint32_t workerWaitMs)
    : threadPool(std::make_shared<CZefThreadPool>(workerWaitMs)),
      transfer_(threadPool, stop_, abandoned_),
      publisher_(target_, notes_, stop_.Predicate()) {
  Reset();
}

CDownloadController::~CDownloadController() {
  stop_.Raise();
  threadPool->Shutdown();
  *abandoned_ = true;
  std::unique_lock lock(m_);
  downloadLeft_.wait_for(lock, kDestroyWait, [&] { return activeDownloads_ == 0; });
  transfer_.JoinDispatch();
  lock.unlock();
  transferLog_.Close();
}

bool CDownloadController::StopRequested() const { return stop_.Raised(); }

uint32_t CDownloadController::Percent() const {
  std::lock_guard lock(m_);
  return reporter_.Percent();
}

uint64_t CDownloadController::FullSize() const {
  std::lock_guard lock(m_);
  return fullSize_;
}

CDownloadPlanner CDownloadController::Planner() {
  return CDownloadPlanner(target_, notes_, stop_.Predicate(),
                          CDownloadPlanner::Settings{diskSize, bootId, partFileSpace});
}

bool CDownloadController::Download(DownloadRequest* request) {
  std::unique_lock lock(m_);
  running_ = true;
  ++activeDownloads_;
  struct LeaveGuard {
    CDownloadController& self;
    ~LeaveGuard() {
      --self.activeDownloads_;
      self.downloadLeft_.notify_all();
    }
  } leave{*this};

  request_ = request;
  if (!request || StopRequested()) return false;
  const std::string violation = request->LimitViolation();
  if (!violation.empty()) {
    WriteProductLog("***Download refused: %s", violation.c_str());
    return false;
  }

  target_.sourceAddress = request->sourceAddress;
  target_.tempFolder = request->tempFolder;
  target_.resumeSection = request->resumeSection;
  target_.signingKeys = request->signingKeys;
  target_.signatureFloor = request->signatureFloor;
  outputPath = request->destFolder;
  const std::string logPath = target_.tempFolder + kTransferLogName;
  transferLog_.Open(logPath.c_str());
  g_DownloadLog.Open(logPath.c_str());
  // The progress arithmetic divides by the segment count: never below 1.
  g_NoOfParts = static_cast<uint32_t>(std::clamp<int32_t>(request->segmentCount, 1, kMaxSegmentCount));
  fullSize_ = request->expectedSize;
  reporter_.Reset();
  publisher_.Reset();
  notes_.Reset();
  discarded_ = false;
  publishedBefore_ = false;

  if (!static_cast<IController*>(this)->Start(request)) return false;
  if (StopRequested()) return false;
  if (publishedBefore_) {
    reporter_.Completed();
    if (client) client->UpdatePercent(100);
    return true;
  }

  const DownloadDigests digests = DigestsWithTheDownload(serverFileInfo_, wantedDigests, target_.SignatureRequired());
  publisher_.StartDigest(digests, plan_.dataFile, transfer_.Sharer());
  if (!RunJobs(lock)) return false;
  // A server that answers ranges with the whole file, or machines behind one name whose copies carry
  // other tags, get one stream from byte 0, in this same attempt: one answer holds one copy.
  if (g_NoOfParts.load() > 1 && !transfer_.ServerFileChanged()) {
    const char* why = transfer_.RangesIgnored() ? "ignores ranges"
                      : transfer_.SawOtherCopy() ? "answers from copies with other tags"
                                                  : nullptr;
    if (why) {
      if (!PlanOneSegment(why)) return false;
      publisher_.StartDigest(digests, plan_.dataFile, transfer_.Sharer());
      if (!RunJobs(lock)) return false;
    }
  }
  if (transfer_.ServerFileChanged()) {
    // Bytes of two versions must never meet in one installer: start again from nothing.
    g_DownloadLog.Write("ResumeDownload cancelled for file %s due to server file version mismatch!",
                        target_.fileName.c_str());
    Planner().Discard();
    discarded_ = true;
    NoteFailure({kFileChangedText, false});
    return false;
  }

  if (reporter_.Percent() >= 100) {
    if (JoinParts()) return true;
    // Ranges asked without a validator may have come from copies that differ: once more, as one
    // stream, before the failed check stands.
    if (!publisher_.BytesRefused() || plan_.count < 2 || !plan_.ifRange.empty() || StopRequested()) return false;
    g_DownloadLog.Write("#####%s failed its check after ranges fetched without a validator: the bytes are thrown "
                        "away and it is fetched once more on one connection",
                        target_.fileName.c_str());
    publisher_.Reset();
    notes_.Reset();
    if (!PlanOneSegment("failed the check of the whole file")) return false;
    publisher_.StartDigest(digests, plan_.dataFile, transfer_.Sharer());
    if (!RunJobs(lock)) return false;
    if (!transfer_.ServerFileChanged() && reporter_.Percent() >= 100) return JoinParts();
  }
  transferLog_.Write("\r\n%ld:Unable to perform Complete Download at this time...:%s\r\n",
                     static_cast<long>(platform::CurrentThreadId()), target_.sourceAddress.c_str());
  return false;
}

bool CDownloadController::Start(DownloadRequest* request) {
  if (!request) return false;
  target_.fileName = request->fileName;
  target_.resumeStatePath = target_.tempFolder + target_.fileName + ".ini";
  outputPath += target_.fileName;
  target_.outputPath = outputPath;
  HttpManagerSettings http;
  http.stopRequested = stop_.Predicate();
  http.requestBudget = requestBudget;
  http.lowSpeedLimit = lowSpeedLimit;
  http.partFileSpace = partFileSpace;
  transfer_.settings = http;
  publisher_.settings = CInstallerPublisher::Settings{http, freeSpace};
  const uint32_t requestedCount = g_NoOfParts.load();
  CDownloadPlanner planner = Planner();

  if (planner.HasResumeState()) {
    CDownloadPlanner::Outcome outcome = CDownloadPlanner::Outcome::Refused;
    if (std::optional<ResumePlan> state = planner.ReadResume()) {
      std::shared_ptr<CDownloadContext> first = transfer_.CheckServer(target_, state->count, serverFileInfo_);
      if (serverFileInfo_.fileSize <= 0) {
        NoteFailure(first->http.Failure());
        g_DownloadLog.Write("ResumeDownload cancelled as internet not availble!");
        return false;
      }
      const uint64_t recordedSize = state->fullSize;
      outcome = planner.Resume(std::move(*state), serverFileInfo_, plan_);
      switch (outcome) {
        case CDownloadPlanner::Outcome::Planned:
          fullSize_ = plan_.fullSize;
          g_NoOfParts = plan_.count;
          transfer_.Begin(target_, plan_, first, serverFileInfo_);
          reporter_.Begin(target_.fileName, fullSize_);
          g_DownloadLog.Write("Start resume download for file %s", target_.fileName.c_str());
          if (StopRequested()) return false;
          transfer_.StartWorkers();
          return true;
        case CDownloadPlanner::Outcome::Stopped:
        case CDownloadPlanner::Outcome::Unusable:
          return false;
        case CDownloadPlanner::Outcome::Published:
          fullSize_ = recordedSize;
          g_DownloadLog.Write("#####%s was put in place whole before the last stop; the download is complete",
                              outputPath.c_str());
          publishedBefore_ = true;
          return true;
        case CDownloadPlanner::Outcome::Refused:
          break;
      }
    }
    g_DownloadLog.Write("ResumeDownload cancelled for file %s due to server file version mismatch!",
                        target_.fileName.c_str());
    // The transfer log is still being written; everything else goes.
    planner.Discard();
    plan_ = DownloadPlan{};
    serverFileInfo_ = ServerFileInfo{};
  }

  std::shared_ptr<CDownloadContext> first = transfer_.CheckServer(target_, requestedCount, serverFileInfo_);
  if (serverFileInfo_.fileSize <= 0 || StopRequested()) {
    NoteFailure(first->http.Failure());
    return false;
  }
  fullSize_ = static_cast<uint64_t>(serverFileInfo_.fileSize);
  return PlanFreshAndBegin(first, requestedCount);
}

bool CDownloadController::PlanFreshAndBegin(const std::shared_ptr<CDownloadContext>& first, uint32_t requestedCount) {
  const bool digested =
      !DigestsWithTheDownload(serverFileInfo_, wantedDigests, target_.SignatureRequired()).kinds.empty();
  if (!Planner().Fresh(serverFileInfo_, requestedCount, digested, plan_)) return false;
  g_NoOfParts = plan_.count;
  transfer_.Begin(target_, plan_, first, serverFileInfo_);
  reporter_.Begin(target_.fileName, fullSize_);
  if (StopRequested()) return false;
  transfer_.StartWorkers();
  return true;
}

bool CDownloadController::PlanOneSegment(const char* why) {
  g_DownloadLog.Write("***Server of %s %s: the download starts again as one segment from byte 0",
                      target_.sourceAddress.c_str(), why);
  // Every worker has reported done; their jobs and threads go with the old plan, but for a whole
  // copy a range was answered with, which the one stream takes over.
  const std::shared_ptr<CDownloadContext> holder = transfer_.CopyHolder();
  threadPool->Shutdown();
  transfer_.Teardown();
  Planner().Discard();
  plan_ = DownloadPlan{};
  g_NoOfParts = 1;
  if (StopRequested()) return false;
  std::shared_ptr<CDownloadContext> first = holder ? transfer_.FirstJobFromHeldCopy(target_, *holder) : nullptr;
  if (first)
    g_DownloadLog.Write("#####The whole copy a range of %s was answered with is taken as the one stream",
                        target_.fileName.c_str());
  else
    first = transfer_.FirstJobOnCheckSession(target_, 1, serverFileInfo_);
  return first && PlanFreshAndBegin(first, 1);
}

bool CDownloadController::RunJobs(std::unique_lock<TimedGate>& lock) {
  transfer_.StartDispatchThread(target_.sourceAddress);
  transferLog_.Write("\r\n%ld:Downloading...:%s\r\n", static_cast<long>(platform::CurrentThreadId()),
                     target_.sourceAddress.c_str());
  if (client) client->UpdatePercent(2);

  uint32_t period = 1;
  for (;;) {
    const CSegmentTransfer::RoundWait wait = transfer_.WaitForRound(plan_);
    lock.unlock();
    const bool ended = wait.Wait(period * 1000);
    lock.lock();
    if (StopRequested()) return false;
    if (ended) break;
    ProgressTick(period);
    period = 3;
  }
  ProgressTick(period);
  return !StopRequested();
}

bool CDownloadController::Dispatch(const std::string& text) { return transfer_.Dispatch(text); }

void CDownloadController::ProgressTick(uint32_t periodSeconds) {
  reporter_.ProgressTick(periodSeconds, transfer_.Counts(), transfer_.Paused(), CurrentFailure(), client,
                         [this] { return StopRequested(); });
}

bool CDownloadController::VerifyDownloader() {
  return CInstallerPublisher::VerifyDownloader(plan_.dataFile.get(), transfer_.Counts(), fullSize_);
}

bool CDownloadController::JoinParts() {
  return publisher_.JoinParts(plan_.dataFile, transfer_.Counts(), fullSize_, serverFileInfo_.sha256);
}

void CDownloadController::NoteFailure(const FailureReason& reason) { notes_.Note(reason); }

FailureReason CDownloadController::CurrentFailure() const { return transfer_.Failure(notes_.Strongest(), fullSize_); }

std::optional<std::vector<uint8_t>> CDownloadController::FileDigest(platform::DigestKind kind) const {
  std::lock_guard lock(m_);
  return publisher_.FileDigest(kind);
}

SessionReport CDownloadController::LastSession() const {
  SessionReport report;
  std::lock_guard lock(m_);
  report.retryAfter = transfer_.RetryAfter(serverFileInfo_.retryAfter);
  report.failure = CurrentFailure();
  report.movedBytes = transfer_.MovedBytes();
  if (publisher_.SignatureRefused()) {
    // A file refused is no step towards the installer, however many bytes it took.
    report.movedBytes = false;
    if (!report.failure.Known()) report.failure = FailureReason(CInstallerSignature::kNotSignedText, false);
    if (const std::optional<std::chrono::seconds> wait = publisher_.SignatureRetryAfter())
      report.retryAfter = std::max(report.retryAfter.value_or(*wait), *wait);
  }
  // Bytes thrown away with a refused result are no progress: the back-off must not start over.
  if (discarded_ || publisher_.Discarded()) report.movedBytes = false;
  return report;
}

bool CDownloadController::Stop() {
  if (!running_.load()) return true;
  stop_.Raise();
  // Callers rely on Stop raising the process-wide counter as well.
  ++g_StopDownload;

  // Workers abort their transfers within a quarter second; paused ones are resumed by Shutdown.
  transfer_.Cancel();
  threadPool->Shutdown();
  // A worker still running now is left to end on its own, after the next attempt may have begun.
  *abandoned_ = true;

  std::unique_lock lock(m_, std::defer_lock);
  if (!lock.try_lock_for(kTeardownLockWait)) {
    // Download is still inside a step; it sees the stop at its next check and returns. What the
    // late threads hold stays alive through their own references.
    g_DownloadLog.Write("***Stop could not wait for the download to leave its current step");
    return false;
  }
  threadPool->Shutdown();  // workers a concurrent Start may have created meanwhile
  transfer_.Teardown();
  Reset();
  return false;
}

void CDownloadController::Reset() {
  running_ = false;
  request_ = nullptr;
  fullSize_ = 0;
  reporter_.Reset();
  publisher_.Reset();
  notes_.Reset();
  discarded_ = false;
  serverFileInfo_ = ServerFileInfo{};
  target_ = DownloadTarget{};
  plan_ = DownloadPlan{};
  transfer_.Reset();
}
