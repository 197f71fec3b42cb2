#include "engine/segment_transfer.h"

#include <algorithm>

#include "engine/disk_full_text.h"

namespace {

// The waits for the dispatch thread are cut into slices this long so that a stop is seen at once.
constexpr uint32_t kWaitSliceMs = 50;

}  // namespace

CSegmentTransfer::CSegmentTransfer(std::shared_ptr<CZefThreadPool> pool, CStopToken stop,
                                   std::shared_ptr<const std::atomic<bool>> abandoned)
    : pool_(std::move(pool)),
      stop_(std::move(stop)),
      abandoned_(std::move(abandoned)),
      dispatcher_(std::make_shared<CSegmentDispatcher>(pool_)) {}

std::shared_ptr<CDownloadContext> CSegmentTransfer::NewJob(const DownloadTarget& target, uint32_t index,
                                                           uint32_t count) const {
  HttpManagerSettings http = settings;
  http.activity = activity_;
  auto job = std::make_shared<CDownloadContext>(stop_, std::move(http), abandoned_);
  job->segmentIndex = index;
  job->segmentCount = count;
  job->tempFolder = target.tempFolder;
  job->fileName = target.fileName;
  job->resumeStatePath = target.resumeStatePath;
  job->resumeSection = target.resumeSection;
  return job;
}

std::shared_ptr<CDownloadContext> CSegmentTransfer::CheckServer(const DownloadTarget& target, uint32_t count,
                                                                ServerFileInfo& info) {
  std::shared_ptr<CDownloadContext> first = NewJob(target, 0, count);
  first->PrepareSession(target.sourceAddress, info);
  return first;
}

std::shared_ptr<CDownloadContext> CSegmentTransfer::FirstJobOnCheckSession(const DownloadTarget& target,
                                                                           uint32_t count,
                                                                           const ServerFileInfo& info) {
  std::shared_ptr<CDownloadContext> first = NewJob(target, 0, count);
  first->http.BorrowHandles(info.session, info.connection);
  if (!first->http.Initialize(target.sourceAddress)) return nullptr;
  return first;
}

std::shared_ptr<CDownloadContext> CSegmentTransfer::CopyHolder() const {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (job->http.HoldsCopy()) return job;
  return nullptr;
}

std::shared_ptr<CDownloadContext> CSegmentTransfer::FirstJobFromHeldCopy(const DownloadTarget& target,
                                                                         CDownloadContext& holder) {
  std::shared_ptr<CDownloadContext> first = NewJob(target, 0, 1);
  first->http.BorrowHandles(holder.http.session, holder.http.connection);
  if (!first->http.Initialize(target.sourceAddress) || !first->http.TakeHeldCopy(holder.http)) return nullptr;
  return first;
}

void CSegmentTransfer::Begin(const DownloadTarget& target, const DownloadPlan& plan,
                             std::shared_ptr<CDownloadContext> first, const ServerFileInfo& info) {
  count_ = plan.count;
  pool_->CreateThreads();
  std::vector<CWorkSharer::Piece> pieces;
  // The plan's ranges go to the pool's workers; the further pieces (of a plan in file order, or
  // cut off by shared work before the last stop) wait for the first worker done.
  for (uint32_t i = 0; i < plan.pieces.size(); ++i) {
    std::shared_ptr<CDownloadContext> job = i == 0 ? first : NewJob(target, i, plan.count);
    job->segmentCount = plan.count;
    if (i > 0) {
      // The pieces of a fresh download open their requests on segment 0's session; resumed ones
      // open sessions of their own.
      if (!plan.resumed) job->http.BorrowHandles(info.session, info.connection);
      ServerFileInfo scratch;
      job->PrepareSession(target.sourceAddress, scratch);
    }
    const PlannedPiece& piece = plan.pieces[i];
    job->alreadyDownloaded = piece.downloaded;
    job->dataFile = plan.dataFile;
    job->http.ifRange = plan.ifRange;
    job->http.mayContinueRange = plan.mayContinueRange;
    job->http.announcedSize = static_cast<int64_t>(plan.fullSize);
    job->http.wholeFileAccepted = plan.count == 1;
    // The counter shows the kept bytes from the first tick on, before the worker runs.
    job->http.SetBytesDownloaded(piece.downloaded);
    job->sharer = sharer_;
    if (i < plan.count) pool_->AssignJob(job);
    pieces.push_back(CWorkSharer::Piece{piece.start, piece.assigned, piece.Complete(), job});
  }
  sharer_->Plan(std::move(pieces), plan.count, target.resumeStatePath, target.resumeSection);
}

void CSegmentTransfer::StartWorkers() { pool_->StartThreads(); }

bool CSegmentTransfer::Dispatch(const std::string& text) { return dispatcher_->Dispatch(text, count_); }

bool CSegmentTransfer::StartDispatchThread(const std::string& text) {
  std::shared_ptr<CSegmentDispatcher> dispatcher = dispatcher_;
  const uint32_t count = count_;
  // The thread keeps its own references and never the transfer; a stop reaches it through the
  // pool's shutdown (every worker then reports done) and through the abort check of its wait.
  try {
    dispatchThread_ = std::make_shared<platform::Thread>([dispatcher, text, count, stop = stop_.Predicate()] {
      dispatcher->Run(text, count, stop);
    });
  } catch (...) {
    dispatchThread_.reset();
    return false;
  }
  return true;
}

CSegmentTransfer::RoundWait CSegmentTransfer::WaitForRound(const DownloadPlan& plan) const {
  RoundWait wait;
  wait.thread_ = dispatchThread_;
  wait.sharer_ = sharer_;
  wait.unflushed_ = plan.unflushed;
  wait.dataFile_ = plan.dataFile;
  wait.stop_ = stop_;
  wait.count_ = count_;
  return wait;
}

bool CSegmentTransfer::RoundWait::Wait(uint32_t ms) const {
  if (!thread_) return true;
  const auto stopRequested = [this] { return stop_.Raised(); };
  // Measured on the clock: the saves between the slices take time of their own.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(ms);
  auto lastSave = start;
  for (auto now = start; now < deadline && !stopRequested(); now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (thread_->Join(static_cast<uint32_t>(std::min<long long>(kWaitSliceMs, std::max<long long>(left, 1)))))
      return true;
    if (unflushed_ && dataFile_ && std::chrono::steady_clock::now() - lastSave >= kUnflushedSaveInterval &&
        !stopRequested()) {
      lastSave = std::chrono::steady_clock::now();
      SaveUnflushedCounts(*sharer_, *unflushed_, *dataFile_, count_);
    }
  }
  return false;
}

void CSegmentTransfer::SaveUnflushedCounts(const CWorkSharer& sharer, const CUnflushedCounts& counts,
                                           const platform::DataFile& file, uint32_t count) {
  // In index order: the plan's ranges, then the extra pieces as the resume state numbers them.
  const std::vector<CWorkSharer::PieceCount> pieces = sharer.Counts();
  if (pieces.size() < count) return;
  std::vector<uint64_t> written;
  written.reserve(pieces.size());
  for (const CWorkSharer::PieceCount& piece : pieces) written.push_back(piece.written);
  // Counts that a newer plan's data file could be mistaken for must never be saved.
  if (file.StillAtPath()) counts.Save(count, written);
}

std::shared_ptr<CDownloadContext> CSegmentTransfer::JobAt(size_t index) const {
  // Once planned, the sharer's table holds every piece: the plan's ranges, then the extra ones.
  // Its workers are jobs: every one is made by NewJob or by a job's NewPiece.
  std::vector<std::shared_ptr<IPieceWorker>> pieces = sharer_->Workers();
  if (!pieces.empty())
    return index < pieces.size() ? std::dynamic_pointer_cast<CDownloadContext>(pieces[index]) : nullptr;
  return std::dynamic_pointer_cast<CDownloadContext>(pool_->JobAt(index));
}

bool CSegmentTransfer::RangesIgnored() const {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (job->http.RangesIgnored()) return true;
  return false;
}

bool CSegmentTransfer::ServerFileChanged() const {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (job->http.SawChangedFile()) return true;
  return false;
}

bool CSegmentTransfer::SawOtherCopy() const {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (job->http.SawOtherCopy()) return true;
  return false;
}

FailureReason CSegmentTransfer::Failure(FailureReason noted, uint64_t fullSize) const {
  FailureReason strongest = std::move(noted);
  uint64_t onDisk = 0;
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) onDisk += job->BytesDownloaded();
  const uint64_t stillToWrite = fullSize > onDisk ? fullSize - onDisk : 0;
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) {
    if (FailureReason answered = job->http.Failure(); answered.Outranks(strongest)) strongest = answered;
    if (std::optional<CWinHttpManager::PartFileFailure> failed = job->http.WriteFailure()) {
      FailureReason written = WriteFailureReason(failed->path, failed->failure, stillToWrite);
      if (written.Outranks(strongest)) strongest = written;
    }
  }
  return strongest;
}

bool CSegmentTransfer::MovedBytes() const {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (job->http.BytesWritten() > 0) return true;
  return false;
}

std::optional<std::chrono::seconds> CSegmentTransfer::RetryAfter(std::optional<std::chrono::seconds> atLeast) const {
  std::optional<std::chrono::seconds> longest = atLeast;
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i)
    if (std::optional<std::chrono::seconds> wait = job->http.RetryAfter()) longest = std::max(longest.value_or(*wait), *wait);
  return longest;
}

void CSegmentTransfer::Cancel() {
  for (size_t i = 0;; ++i) {
    std::shared_ptr<IExecContext> job = pool_->JobAt(i);
    if (!job) break;
    if (auto context = std::dynamic_pointer_cast<CDownloadContext>(job)) context->Cancel();
  }
  for (const std::shared_ptr<IPieceWorker>& piece : sharer_->Workers())
    if (auto context = std::dynamic_pointer_cast<CDownloadContext>(piece)) context->Cancel();
}

void CSegmentTransfer::DestroyJobs() {
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) job->Cancel();
  sharer_->Reset();
  pool_->ReleaseJobs();
}

void CSegmentTransfer::JoinDispatch() {
  if (dispatchThread_) dispatchThread_->Join(kDispatchWaitMs);
}

void CSegmentTransfer::Teardown() {
  JoinDispatch();
  dispatchThread_.reset();
  DestroyJobs();
  dispatcher_->Reset();
}

void CSegmentTransfer::Reset() {
  pool_->ResetJobs();
  sharer_->Reset();
  dispatcher_->Reset();
  dispatchThread_.reset();
  count_ = 0;
}
