#include "engine/download_controller.h"

#include <algorithm>
#include <chrono>

#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/segment_split.h"
#include "support/download_log.h"
#include "support/product_log.h"

namespace {

constexpr const char* kFileChangedText = "The installer changed on the server; starting again";

// Download's waits are cut into slices this long so that a stop is seen at once.
constexpr uint32_t kWaitSliceMs = 50;
// How long Stop waits for Download to leave its current step; each step aborts within 250 ms.
constexpr auto kTeardownLockWait = std::chrono::milliseconds(3000);
// How long destruction waits for a Download still running on another thread.
constexpr auto kDestroyWait = std::chrono::milliseconds(5000);

}  // namespace

CDownloadController::CDownloadController(uint32_t workerWaitMs)
    : threadPool(std::make_shared<CZefThreadPool>(workerWaitMs)) {
  Reset();
}

CDownloadController::~CDownloadController() {
  *stopped_ = true;
  threadPool->Shutdown();
  *abandoned_ = true;
  std::unique_lock lock(m_);
  downloadLeft_.wait_for(lock, kDestroyWait, [&] { return activeDownloads_ == 0; });
  if (dispatchThread_) dispatchThread_->Join(kDispatchWaitMs);
  lock.unlock();
  transferLog_.Close();
}

bool CDownloadController::StopRequested() const { return g_StopDownload.load() != 0 || stopped_->load(); }

uint32_t CDownloadController::Percent() const {
  std::lock_guard lock(m_);
  return percent_;
}

uint64_t CDownloadController::FullSize() const {
  std::lock_guard lock(m_);
  return fullSize_;
}

std::shared_ptr<CDownloadContext> CDownloadController::JobAt(size_t index) const {
  // Once planned, the work sharer's table holds every piece: the plan's ranges, then the extra ones.
  std::vector<std::shared_ptr<CDownloadContext>> pieces = sharer_->Pieces();
  if (!pieces.empty()) return index < pieces.size() ? pieces[index] : nullptr;
  return std::dynamic_pointer_cast<CDownloadContext>(threadPool->JobAt(index));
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

  sourceAddress_ = request->sourceAddress;
  outputPath = request->destFolder;
  tempFolder_ = request->tempFolder;
  const std::string logPath = tempFolder_ + kTransferLogName;
  transferLog_.Open(logPath.c_str());
  g_DownloadLog.Open(logPath.c_str());
  resumeSection_ = request->resumeSection;
  // The progress arithmetic divides by the segment count: never below 1.
  g_NoOfParts = static_cast<uint32_t>(std::clamp<int32_t>(request->segmentCount, 1, kMaxSegmentCount));
  fullSize_ = request->expectedSize;
  percent_ = 0;
  signingKeys_ = request->signingKeys;
  signatureFloor_ = request->signatureFloor;
  signatureTimeToRecord_.reset();
  signatureRefused_ = false;
  signatureRetryAfter_.reset();
  failure_ = FailureReason{};
  shownReason_.clear();
  discarded_ = false;
  publishedBefore_ = false;

  if (!static_cast<IController*>(this)->Start(request)) return false;
  if (StopRequested()) return false;
  if (publishedBefore_) {
    percent_ = 100;
    if (client) client->UpdatePercent(100);
    return true;
  }

  StartHasher();
  if (!RunJobs(lock)) return false;
  // A server that answers ranges with the whole file gets one segment, in this same attempt.
  if (g_NoOfParts.load() > 1 && RangesIgnored() && !ServerFileChanged()) {
    if (!PlanOneSegment()) return false;
    StartHasher();
    if (!RunJobs(lock)) return false;
  }
  if (ServerFileChanged()) {
    // Bytes of two versions must never meet in one installer: start again from nothing.
    g_DownloadLog.Write("ResumeDownload cancelled for file %s due to server file version mismatch!",
                        fileName_.c_str());
    CleanFolder(tempFolder_, kTransferLogName);
    discarded_ = true;
    NoteFailure({kFileChangedText, false});
    return false;
  }

  if (percent_ >= 100) return JoinParts();
  transferLog_.Write("\r\n%ld:Unable to perform Complete Download at this time...:%s\r\n",
                     static_cast<long>(platform::CurrentThreadId()), sourceAddress_.c_str());
  return false;
}

bool CDownloadController::RunJobs(std::unique_lock<TimedGate>& lock) {
  StartDispatchThread();
  transferLog_.Write("\r\n%ld:Downloading...:%s\r\n", static_cast<long>(platform::CurrentThreadId()),
                     sourceAddress_.c_str());
  if (client) client->UpdatePercent(2);

  uint32_t period = 1;
  for (;;) {
    const bool ended = WaitForDispatch(lock, period * 1000);
    if (StopRequested()) return false;
    if (ended) break;
    ProgressTick(period);
    period = 3;
  }
  ProgressTick(period);
  return !StopRequested();
}

bool CDownloadController::StartDispatchThread() {
  std::shared_ptr<CSegmentDispatcher> dispatcher = dispatcher_;
  const std::string text = sourceAddress_;
  const uint32_t count = g_NoOfParts.load();
  // The thread keeps its own references and never the controller; a stop reaches it through the
  // pool's shutdown (every worker then reports done) and through the abort check of its wait.
  std::shared_ptr<const std::atomic<bool>> stopped = stopped_;
  try {
    dispatchThread_ = std::make_shared<platform::Thread>([dispatcher, text, count, stopped] {
      dispatcher->Run(text, count, [stopped] { return g_StopDownload.load() != 0 || stopped->load(); });
    });
  } catch (...) {
    dispatchThread_.reset();
    return false;
  }
  return true;
}

bool CDownloadController::WaitForDispatch(std::unique_lock<TimedGate>& lock, uint32_t ms) {
  std::shared_ptr<platform::Thread> thread = dispatchThread_;
  if (!thread) return true;
  const std::shared_ptr<CUnflushedCounts> counts = unflushed_;
  const std::shared_ptr<platform::DataFile> file = dataFile_;
  const std::shared_ptr<CWorkSharer> sharer = sharer_;
  const uint32_t count = g_NoOfParts.load();
  lock.unlock();
  bool ended = false;
  // Measured on the clock: the saves between the slices take time of their own.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(ms);
  auto lastSave = start;
  for (auto now = start; now < deadline && !StopRequested(); now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (thread->Join(static_cast<uint32_t>(std::min<long long>(kWaitSliceMs, std::max<long long>(left, 1))))) {
      ended = true;
      break;
    }
    if (counts && file && std::chrono::steady_clock::now() - lastSave >= kUnflushedSaveInterval && !StopRequested()) {
      lastSave = std::chrono::steady_clock::now();
      SaveUnflushedCounts(*sharer, *counts, *file, count);
    }
  }
  lock.lock();
  return ended;
}

void CDownloadController::SaveUnflushedCounts(const CWorkSharer& sharer, const CUnflushedCounts& counts,
                                              const platform::DataFile& file, uint32_t count) {
  // In index order: the plan's ranges, then the extra pieces as the resume state numbers them.
  const std::vector<std::shared_ptr<CDownloadContext>> pieces = sharer.Pieces();
  if (pieces.size() < count) return;
  std::vector<uint64_t> written;
  written.reserve(pieces.size());
  for (const std::shared_ptr<CDownloadContext>& piece : pieces) written.push_back(piece->WrittenCount());
  // Counts that a newer plan's data file could be mistaken for must never be saved.
  if (file.StillAtPath()) counts.Save(count, written);
}

bool CDownloadController::Stop() {
  if (!running_.load()) return true;
  *stopped_ = true;
  ++g_StopDownload;

  // Workers abort their transfers within a quarter second; paused ones are resumed by Shutdown.
  for (size_t i = 0;; ++i) {
    std::shared_ptr<IExecContext> job = threadPool->JobAt(i);
    if (!job) break;
    if (auto context = std::dynamic_pointer_cast<CDownloadContext>(job)) context->Cancel();
  }
  for (const std::shared_ptr<CDownloadContext>& piece : sharer_->Pieces()) piece->Cancel();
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
  if (dispatchThread_) dispatchThread_->Join(kDispatchWaitMs);
  DestroyJobs();
  Reset();
  return false;
}

bool CDownloadController::ServerFileChanged() const {
  for (size_t i = 0;; ++i) {
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) return false;
    if (job->http.SawChangedFile()) return true;
  }
}

void CDownloadController::DestroyJobs() {
  for (size_t i = 0;; ++i) {
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) break;
    job->Cancel();
  }
  sharer_->Reset();
  threadPool->ReleaseJobs();
}

void CDownloadController::Reset() {
  running_ = false;
  request_ = nullptr;
  percent_ = 0;
  fullSize_ = 0;
  dispatcher_->Reset();
  rateMeter_.Reset();
  pausedAtLastTick_ = false;
  signingKeys_.clear();
  signatureFloor_ = 0;
  signatureTimeToRecord_.reset();
  signatureRefused_ = false;
  signatureRetryAfter_.reset();
  failure_ = FailureReason{};
  shownReason_.clear();
  discarded_ = false;
  serverFileInfo_ = ServerFileInfo{};
  tempFolder_.clear();
  fileName_.clear();
  sourceAddress_.clear();
  resumeSection_.clear();
  resumeStatePath_.clear();
  threadPool->ResetJobs();
  sharer_->Reset();
  dispatchThread_.reset();
  hasher_.reset();
  hasherKinds_.clear();
  fileDigests_.clear();
  dataFile_.reset();
  unflushed_.reset();
}
