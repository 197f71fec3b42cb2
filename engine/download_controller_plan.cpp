#include "engine/download_controller.h"

#include <filesystem>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/installer_signature.h"
#include "engine/part_files.h"
#include "engine/published_record.h"
#include "engine/resume_plan.h"
#include "engine/segment_split.h"
#include "engine/whole_file_check.h"
#include "engine/work_share_plan.h"
#include "http/range_validator.h"
#include "platform/fs/durable_rename.h"
#include "platform/hash/sha256.h"
#include "support/download_log.h"

std::shared_ptr<CDownloadContext> CDownloadController::NewJob(uint32_t index, uint32_t count) {
  auto job = std::make_shared<CDownloadContext>(stopped_, abandoned_);
  job->segmentIndex = index;
  job->segmentCount = count;
  job->tempFolder = tempFolder_;
  job->fileName = fileName_;
  job->resumeStatePath = resumeStatePath_;
  job->resumeSection = resumeSection_;
  job->http.requestBudget = requestBudget;
  job->http.lowSpeedLimit = lowSpeedLimit;
  job->http.partFileSpace = partFileSpace;
  return job;
}

bool CDownloadController::Start(DownloadRequest* request) {
  if (!request) return false;
  resumeStatePath_ = tempFolder_ + request->fileName + ".ini";
  fileName_ = request->fileName;
  outputPath += fileName_;

  if (CResumeStateFile(resumeStatePath_, resumeSection_).Exists()) {
    switch (PlanResume()) {
      case ResumeOutcome::Resumed:
        g_DownloadLog.Write("Start resume download for file %s", fileName_.c_str());
        if (StopRequested()) return false;
        threadPool->StartThreads();
        return true;
      case ResumeOutcome::ServerUnreachable:
        g_DownloadLog.Write("ResumeDownload cancelled as internet not availble!");
        return false;
      case ResumeOutcome::Unusable:
        return false;
      case ResumeOutcome::Published:
        g_DownloadLog.Write("#####%s was put in place whole before the last stop; the download is complete",
                            outputPath.c_str());
        publishedBefore_ = true;
        return true;
      case ResumeOutcome::Refused:
        g_DownloadLog.Write("ResumeDownload cancelled for file %s due to server file version mismatch!",
                            fileName_.c_str());
        // The transfer log is still being written; everything else goes.
        CleanFolder(tempFolder_, kTransferLogName);
        serverFileInfo_ = ServerFileInfo{};
        break;
    }
  }

  std::shared_ptr<CDownloadContext> first = NewJob(0, g_NoOfParts.load());
  first->PrepareSession(sourceAddress_, serverFileInfo_);
  if (serverFileInfo_.fileSize <= 0 || StopRequested()) {
    NoteFailure(first->http.Failure());
    return false;
  }
  fullSize_ = static_cast<uint64_t>(serverFileInfo_.fileSize);
  return PlanFresh(first) && !StopRequested() && (threadPool->StartThreads(), true);
}

bool CDownloadController::PlanFresh(const std::shared_ptr<CDownloadContext>& first) {
  uint32_t count = SegmentCountFor(fullSize_, static_cast<int32_t>(g_NoOfParts.load()));
  if (!serverFileInfo_.servesRanges && count > 1) {
    g_DownloadLog.Write("#####Server of %s does not serve ranges: one segment from byte 0",
                        sourceAddress_.c_str());
    count = 1;
  }
  const std::string validator = IfRangeValidator(serverFileInfo_.versionTag, serverFileInfo_.lastModified);
  if (validator.empty() && !WholeFileWillBeChecked(serverFileInfo_, !signingKeys_.empty()) && count > 1) {
    // Nothing would tell bytes of two versions apart: one response from byte 0 holds one version.
    g_DownloadLog.Write("#####Server of %s names no version of the file and no digest: one segment from byte 0",
                        sourceAddress_.c_str());
    count = 1;
  }
  if (!FitsOnTheDisks()) return false;
  g_NoOfParts = count;
  // The room is taken before the plan is recorded: a full disk is found before the first byte.
  if (!CreateDataFile()) return false;
  CResumeStateFile state(resumeStatePath_, resumeSection_);
  state.WriteHeader(sourceAddress_, fullSize_, count, serverFileInfo_.versionTag, serverFileInfo_.lastModified);
  if (!serverFileInfo_.sha256.empty())
    state.WriteSha256(platform::HexOf(serverFileInfo_.sha256.data(), serverFileInfo_.sha256.size()));
  if (StopRequested()) return false;

  // A file digested while it arrives goes in file order, so that the digest keeps up with it and
  // has little left after the last byte. Without a digest the plain split stays: every further
  // request costs a round trip on a real network and brings nothing there.
  const uint32_t pieceCount = DigestsWithTheDownload().kinds.empty() ? count : FileOrderPieceCount(fullSize_, count);
  std::vector<SegmentRange> ranges;
  for (uint32_t i = 0; i < pieceCount; ++i)
    ranges.push_back(pieceCount > count ? FileOrderPiece(fullSize_, pieceCount, i, kShareAlignment)
                                        : SplitSegment(fullSize_, count, i));
  if (pieceCount > count)
    g_DownloadLog.Write("#####%s is fetched in file order: %u pieces, the first %u at once", fileName_.c_str(),
                        pieceCount, count);

  threadPool->CreateThreads();
  std::vector<std::shared_ptr<CDownloadContext>> pieces;
  // The plan's ranges go to the pool's workers; the further pieces of a plan in file order wait
  // for the first worker done.
  for (uint32_t i = 0; i < pieceCount; ++i) {
    std::shared_ptr<CDownloadContext> job = i == 0 ? first : NewJob(i, count);
    job->segmentCount = count;
    if (i > 0) {
      // Every piece of a fresh download opens its requests on segment 0's session.
      job->http.BorrowHandles(serverFileInfo_.session, serverFileInfo_.connection);
      ServerFileInfo scratch;
      job->PrepareSession(sourceAddress_, scratch);
    }
    const SegmentRange& range = ranges[i];
    job->segmentStart = range.start;
    job->rangeStart = range.start;
    job->rangeEnd = range.end;
    job->assignedSize = range.assigned;
    job->alreadyDownloaded = 0;
    job->segmentComplete = false;
    job->dataFile = dataFile_;
    job->http.ifRange = validator;
    job->http.mayContinueRange =
        !validator.empty() || WholeFileWillBeChecked(serverFileInfo_, !signingKeys_.empty());
    job->http.announcedSize = static_cast<int64_t>(fullSize_);
    job->http.wholeFileAccepted = count == 1;
    job->sharer = sharer_;
    if (i < count) threadPool->AssignJob(job);
    pieces.push_back(job);
  }
  // Every piece is on record before a worker can count a byte.
  state.WritePlan(count, ranges);
  sharer_->Plan(std::move(pieces), count, resumeStatePath_, resumeSection_);
  // Without a state the download still runs; a later attempt then starts afresh.
  if (!state.LastFailure().reason.empty()) {
    g_DownloadLog.Write("***Unable to write the resume state %s: %s", resumeStatePath_.c_str(),
                        state.LastFailure().reason.c_str());
    NoteWriteFailure(resumeStatePath_, state.LastFailure());
  }
  return true;
}

CDownloadController::ResumeOutcome CDownloadController::PlanResume() {
  CResumeStateFile state(resumeStatePath_, resumeSection_);
  std::optional<ResumePlan> plan = ReadResumePlan(state);
  // A damaged state, or one written for another address, is refused like a changed server file.
  if (!plan || plan->sourceUrl != sourceAddress_) return ResumeOutcome::Refused;

  std::shared_ptr<CDownloadContext> first = NewJob(0, plan->count);
  first->PrepareSession(plan->sourceUrl, serverFileInfo_);
  if (serverFileInfo_.fileSize <= 0) {
    NoteFailure(first->http.Failure());
    return ResumeOutcome::ServerUnreachable;
  }
  if (static_cast<uint64_t>(serverFileInfo_.fileSize) != plan->fullSize) return ResumeOutcome::Refused;
  g_NoOfParts = plan->count;
  // The part files hold bytes of the recorded version: every range is asked for with its validator.
  const std::optional<std::string> validator = RecordedValidator(
      plan->etag, plan->lastModified, serverFileInfo_.versionTag, serverFileInfo_.lastModified);
  if (!validator) return ResumeOutcome::Refused;
  // The joined file is checked against the digest of the version the parts came from.
  if (!plan->sha256.empty()) {
    if (!serverFileInfo_.sha256.empty() && serverFileInfo_.sha256 != plan->sha256) return ResumeOutcome::Refused;
    serverFileInfo_.sha256 = plan->sha256;
  }
  if (validator->empty() && !WholeFileWillBeChecked(serverFileInfo_, !signingKeys_.empty())) {
    g_DownloadLog.Write("#####No version of %s was recorded with its parts and no digest will check it: the "
                        "download starts again from byte 0",
                        fileName_.c_str());
    return ResumeOutcome::Refused;
  }
  fullSize_ = plan->fullSize;
  if (plan->dataFile && PublishedBefore(*plan)) return ResumeOutcome::Published;
  if (!plan->dataFile && !CheckPartFiles(*plan, tempFolder_, fileName_)) return ResumeOutcome::Refused;
  if (StopRequested()) return ResumeOutcome::ServerUnreachable;
  const ResumeOutcome bytes = plan->dataFile ? OpenDataFile() : MovePartFilesIntoDataFile(*plan);
  if (bytes != ResumeOutcome::Resumed) return bytes;
  // A part-file state has no such counts; the data file made from it starts with none.
  if (plan->dataFile) TrustUnflushedCounts(*plan);
  if (StopRequested()) return ResumeOutcome::ServerUnreachable;

  threadPool->CreateThreads();
  std::vector<std::shared_ptr<CDownloadContext>> pieces;
  // The plan's ranges go to the pool's workers; extra pieces wait for the first worker done.
  for (uint32_t i = 0; i < plan->segments.size(); ++i) {
    std::shared_ptr<CDownloadContext> job = i == 0 ? first : NewJob(i, plan->count);
    if (i > 0) {
      ServerFileInfo scratch;  // resumed segments open sessions of their own
      job->PrepareSession(plan->sourceUrl, scratch);
    }
    const ResumeSegment& segment = plan->segments[i];
    job->segmentStart = segment.start;
    job->assignedSize = segment.assigned;
    job->alreadyDownloaded = segment.downloaded;
    if (segment.downloaded == segment.assigned) {
      job->segmentComplete = true;
      job->rangeStart = -1;
      job->rangeEnd = -1;
    } else {
      job->rangeStart = segment.start + static_cast<int64_t>(segment.downloaded);
      job->rangeEnd = segment.end;
    }
    job->dataFile = dataFile_;
    job->http.ifRange = *validator;
    job->http.mayContinueRange = true;  // a validator or the digest, or the resume was refused above
    job->http.announcedSize = static_cast<int64_t>(plan->fullSize);
    job->http.wholeFileAccepted = plan->count == 1;
    // The counter shows the kept bytes from the first tick on, before the worker runs.
    job->http.SetBytesDownloaded(segment.downloaded);
    job->sharer = sharer_;
    if (i < plan->count) threadPool->AssignJob(job);
    pieces.push_back(job);
  }
  sharer_->Plan(std::move(pieces), plan->count, resumeStatePath_, resumeSection_);
  return ResumeOutcome::Resumed;
}

bool CDownloadController::CreateDataFile() {
  const std::string path = DataFileName(tempFolder_, fileName_);
  // Whatever an earlier download left under these names is not this plan's.
  platform::RemoveEntry(UnflushedCountsName(tempFolder_, fileName_));
  platform::RemoveEntry(PublishedRecordName(tempFolder_, fileName_));
  platform::RemoveEntry(path);
  unflushed_ = std::make_shared<CUnflushedCounts>(UnflushedCountsName(tempFolder_, fileName_), resumeSection_,
                                                  bootId ? bootId() : std::string());
  platform::FileFailure why;
  std::optional<platform::DataFile> file = platform::DataFile::Open(path, &why);
  if (!file) {
    g_DownloadLog.Write("***Unable to create the data file %s: %s", path.c_str(), why.reason.c_str());
    NoteWriteFailure(path, why);
    return false;
  }
  file->DrawSpaceFrom(partFileSpace);
  uint64_t missing = 0;
  switch (file->ReserveSize(fullSize_, missing, &why)) {
    case platform::DataFile::Reserve::Reserved:
      break;
    case platform::DataFile::Reserve::Sparse:
      g_DownloadLog.Write("#####The file system of %s cannot reserve room ahead; the data file is sparse", path.c_str());
      break;
    case platform::DataFile::Reserve::NoSpace:
      g_DownloadLog.Write("***Not enough free space for %s: %llu bytes needed, %llu bytes missing", path.c_str(),
                          static_cast<unsigned long long>(fullSize_), static_cast<unsigned long long>(missing));
      NoteNoRoom(missing);
      platform::RemoveEntry(path);
      return false;
    case platform::DataFile::Reserve::Failed:
      g_DownloadLog.Write("***Unable to reserve %llu bytes for %s: %s", static_cast<unsigned long long>(fullSize_),
                          path.c_str(), why.reason.c_str());
      NoteWriteFailure(path, why);
      platform::RemoveEntry(path);
      return false;
  }
  dataFile_ = std::make_shared<platform::DataFile>(std::move(*file));
  return true;
}

CDownloadController::ResumeOutcome CDownloadController::OpenDataFile() {
  const std::string path = DataFileName(tempFolder_, fileName_);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    g_DownloadLog.Write("***The data file %s is missing", path.c_str());
    return ResumeOutcome::Refused;
  }
  platform::FileFailure why;
  std::optional<platform::DataFile> file = platform::DataFile::Open(path, &why);
  if (!file) {
    // Held by a worker of an earlier attempt that has not ended yet: its bytes stay for later.
    g_DownloadLog.Write("***Unable to open the data file %s: %s", path.c_str(), why.reason.c_str());
    NoteWriteFailure(path, why);
    return ResumeOutcome::Unusable;
  }
  if (file->Size().value_or(0) != fullSize_) {
    g_DownloadLog.Write("***The data file %s is not %llu bytes long", path.c_str(),
                        static_cast<unsigned long long>(fullSize_));
    return ResumeOutcome::Refused;
  }
  file->DrawSpaceFrom(partFileSpace);
  // A sparse file has its size without its blocks: asking for them again is harmless where they
  // are there and finds a full disk early where they are not.
  uint64_t missing = 0;
  if (file->ReserveSize(fullSize_, missing, &why) == platform::DataFile::Reserve::NoSpace) {
    g_DownloadLog.Write("***Not enough free space for %s: %llu bytes missing", path.c_str(),
                        static_cast<unsigned long long>(missing));
    NoteNoRoom(missing);
    return ResumeOutcome::Unusable;
  }
  dataFile_ = std::make_shared<platform::DataFile>(std::move(*file));
  unflushed_ = std::make_shared<CUnflushedCounts>(UnflushedCountsName(tempFolder_, fileName_), resumeSection_,
                                                  bootId ? bootId() : std::string());
  return ResumeOutcome::Resumed;
}

bool CDownloadController::PublishedBefore(const ResumePlan& plan) const {
  for (const ResumeSegment& segment : plan.segments)
    if (segment.downloaded != segment.assigned) return false;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(DataFileName(tempFolder_, fileName_), ec))) return false;
  // Only the very file that run put there: one replaced, copied over or linked since is not.
  const std::optional<PublishedRecord> record = LoadPublishedRecord(PublishedRecordName(tempFolder_, fileName_));
  return record && record->output == outputPath && StillPublished(*record);
}

void CDownloadController::TrustUnflushedCounts(ResumePlan& plan) {
  const uint32_t pieces = static_cast<uint32_t>(plan.segments.size());
  const std::vector<uint64_t> written = unflushed_->Load(plan.count, pieces - plan.count);
  if (written.size() != pieces) return;
  for (uint32_t i = 0; i < pieces; ++i)
    if (written[i] > plan.segments[i].assigned) return;  // not counts of this plan
  uint64_t kept = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    ResumeSegment& segment = plan.segments[i];
    if (written[i] <= segment.downloaded) continue;
    kept += written[i] - segment.downloaded;
    segment.downloaded = written[i];
  }
  if (kept > 0)
    g_DownloadLog.Write("#####%llu bytes of %s written but not flushed before the last stop are kept: saved in this boot",
                        static_cast<unsigned long long>(kept), fileName_.c_str());
}

CDownloadController::ResumeOutcome CDownloadController::MovePartFilesIntoDataFile(const ResumePlan& plan) {
  if (!CreateDataFile()) return ResumeOutcome::Unusable;
  const std::string path = DataFileName(tempFolder_, fileName_);
  uint64_t moved = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const ResumeSegment& segment = plan.segments[i];
    if (segment.downloaded == 0) continue;
    const std::string part = PartFileName(tempFolder_, fileName_, plan.count, i);
    platform::FileFailure why;
    const platform::CopyOutcome copied = dataFile_->CopyIn(part, segment.downloaded, static_cast<uint64_t>(segment.start),
                                                           [this] { return StopRequested(); }, &why);
    if (copied == platform::CopyOutcome::Copied) {
      moved += segment.downloaded;
      continue;
    }
    dataFile_.reset();
    platform::RemoveEntry(path);
    if (copied == platform::CopyOutcome::Stopped) return ResumeOutcome::ServerUnreachable;
    g_DownloadLog.Write("***Unable to move part file %s into %s: %s", part.c_str(), path.c_str(),
                        copied == platform::CopyOutcome::ReadFailed ? "it could not be read" : why.reason.c_str());
    if (copied == platform::CopyOutcome::ReadFailed) return ResumeOutcome::Refused;
    NoteWriteFailure(path, why);
    return ResumeOutcome::Unusable;
  }
  // The part files go only once the state says the data file holds their bytes: a kill in between
  // leaves either layout whole.
  platform::FileFailure why;
  CResumeStateFile state(resumeStatePath_, resumeSection_);
  if (!dataFile_->Flush(&why) || !state.WriteDataFileKey()) {
    const platform::FileFailure& failure = why.reason.empty() ? state.LastFailure() : why;
    g_DownloadLog.Write("***Unable to record that %s holds the part files' bytes: %s", path.c_str(),
                        failure.reason.c_str());
    NoteWriteFailure(path, failure);
    dataFile_.reset();
    platform::RemoveEntry(path);
    return ResumeOutcome::Unusable;
  }
  for (uint32_t i = 0; i < plan.count; ++i) platform::RemoveEntry(PartFileName(tempFolder_, fileName_, plan.count, i));
  g_DownloadLog.Write("#####%llu bytes of %s moved from its part files into %s", static_cast<unsigned long long>(moved),
                      fileName_.c_str(), path.c_str());
  return ResumeOutcome::Resumed;
}

bool CDownloadController::RangesIgnored() const {
  for (size_t i = 0;; ++i) {
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) return false;
    if (job->http.RangesIgnored()) return true;
  }
}

bool CDownloadController::PlanOneSegment() {
  g_DownloadLog.Write("***Server of %s ignores ranges: the download starts again as one segment from byte 0",
                      sourceAddress_.c_str());
  // Every worker has reported done; their jobs and threads go with the old plan.
  threadPool->Shutdown();
  if (dispatchThread_) dispatchThread_->Join(kDispatchWaitMs);
  dispatchThread_.reset();
  DestroyJobs();
  dispatcher_->Reset();
  CleanFolder(tempFolder_, kTransferLogName);
  percent_ = 0;
  rateMeter_.Reset();
  pausedAtLastTick_ = false;
  g_NoOfParts = 1;
  if (StopRequested()) return false;

  std::shared_ptr<CDownloadContext> first = NewJob(0, 1);
  first->http.BorrowHandles(serverFileInfo_.session, serverFileInfo_.connection);
  if (!first->http.Initialize(sourceAddress_)) return false;
  return PlanFresh(first) && !StopRequested() && (threadPool->StartThreads(), true);
}

SessionReport CDownloadController::LastSession() const {
  SessionReport report;
  std::lock_guard lock(m_);
  report.retryAfter = serverFileInfo_.retryAfter;
  report.failure = CurrentFailure();
  for (size_t i = 0;; ++i) {
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) break;
    if (job->http.BytesWritten() > 0) report.movedBytes = true;
    if (std::optional<std::chrono::seconds> wait = job->http.RetryAfter())
      report.retryAfter = std::max(report.retryAfter.value_or(*wait), *wait);
  }
  if (signatureRefused_) {
    // A file refused is no step towards the installer, however many bytes it took.
    report.movedBytes = false;
    if (!report.failure.Known()) report.failure = FailureReason(CInstallerSignature::kNotSignedText, false);
    if (signatureRetryAfter_) report.retryAfter = std::max(report.retryAfter.value_or(*signatureRetryAfter_), *signatureRetryAfter_);
  }
  // Bytes thrown away with a refused result are no progress: the back-off must not start over.
  if (discarded_) report.movedBytes = false;
  return report;
}
