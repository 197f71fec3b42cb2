#include "engine/download_context.h"

#include "engine/resume_state_file.h"
#include "http/range_validator.h"
#include "http/server_digest.h"
#include "platform/sync/event.h"
#include "platform/text/ascii.h"
#include "platform/sync/thread.h"
#include "support/download_log.h"

namespace {

constexpr const char* kEmptyFileText = "The server offers an empty file instead of the installer";
constexpr const char* kNoSizeText = "The server gives no usable size for the installer";

bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

namespace {

HttpManagerSettings WithStop(HttpManagerSettings settings, const CStopToken& stop) {
  settings.stopRequested = stop.Predicate();
  return settings;
}

}  // namespace

CDownloadContext::CDownloadContext(CStopToken stop, HttpManagerSettings settings,
                                   std::shared_ptr<const std::atomic<bool>> attemptAbandoned)
    : http(WithStop(settings, stop)),
      stop_(std::move(stop)),
      settings_(WithStop(std::move(settings), stop_)),
      attemptAbandoned_(std::move(attemptAbandoned)) {}

CDownloadContext::~CDownloadContext() { http.CloseHandles(); }

void CDownloadContext::PrepareSession(const std::string& address, ServerFileInfo& info) {
  if (StopRequested()) return;
  this->address = address;
  if (!http.Initialize(address)) return;

  if (segmentIndex == 0) {
    std::string length;
    std::string etag;
    std::string lastModified;
    const std::optional<int64_t> checkedSize = http.CheckedFileSize(length);
    info.servesRanges = http.CheckServesRanges();
    http.QueryHeader("ETag", etag);
    http.QueryHeader("Last-Modified", lastModified);
    std::string answered;
    http.QueryHeader("Date", answered);
    std::string reprDigest;
    std::string digest;
    http.QueryHeader("Repr-Digest", reprDigest);
    http.QueryHeader("Digest", digest);
    info.sha256 = AnnouncedSha256(reprDigest, digest).value_or(std::vector<uint8_t>{});
    std::string contentType;
    http.QueryHeader("Content-Type", contentType);
    if (http.CheckAnsweredWithWebPage()) {
      info.fileSize = 0;
      g_DownloadLog.Write("***%s was answered with a web page (%s), not the installer", address.c_str(),
                          contentType.c_str());
      http.NoteFailure(WebPageFailure());
    } else if (std::optional<int64_t> size = checkedSize) {
      info.fileSize = *size;
      if (*size == 0) {
        g_DownloadLog.Write("***Server file %s is empty, nothing to download", address.c_str());
        http.NoteFailure({kEmptyFileText, true});
      }
    } else {
      info.fileSize = 0;
      g_DownloadLog.Write("***Server gave no usable file size for %s: \"%s\"", address.c_str(),
                          length.c_str());
      // Only an answer that offered the file lacks its size; a refusal or no answer says more.
      if (http.CheckAnswered()) http.NoteFailure({kNoSizeText, true});
    }
    if (HoldsLineBreak(etag)) {
      g_DownloadLog.Write("***Server version tag of %s ignored: it holds a line break", address.c_str());
    } else if (!etag.empty()) {
      info.versionTag = etag;
    }
    if (HoldsLineBreak(lastModified)) {
      g_DownloadLog.Write("***Server file date of %s ignored: it holds a line break", address.c_str());
    } else if (!lastModified.empty() && !DateIsStrongValidator(lastModified, answered)) {
      // Neither recorded nor sent in If-Range: a file replaced within that second keeps the date.
      g_DownloadLog.Write("#####Server file date of %s (%s) is not a minute older than the answer (\"%s\"): it names "
                          "no version",
                          address.c_str(), lastModified.c_str(), answered.c_str());
    } else {
      info.lastModified = lastModified;
    }
  }
  info.retryAfter = http.RetryAfter();
  info.session = http.session;
  info.connection = http.connection;
}

bool CDownloadContext::AttachEvent(std::shared_ptr<platform::Event> event) {
  std::lock_guard lock(eventMutex_);
  attachedEvent_ = std::move(event);
  return true;
}

void CDownloadContext::SignalEvent() {
  std::lock_guard lock(eventMutex_);
  if (attachedEvent_) attachedEvent_->Set();
}

void CDownloadContext::DeleteContext() {
  g_DownloadLog.Write("%d:DeleteContext()....\r\n", platform::CurrentThreadId());
  // Owners hold jobs through shared pointers; the job is freed when the last of them lets go.
  Cancel();
}

bool CDownloadContext::StopRequested() const { return cancelled_ || stop_.Raised(); }

std::shared_ptr<CDownloadContext> CDownloadContext::NewPiece(uint32_t index) const {
  auto piece = std::make_shared<CDownloadContext>(stop_, settings_, attemptAbandoned_);
  piece->segmentIndex = index;
  piece->segmentCount = segmentCount;
  piece->tempFolder = tempFolder;
  piece->fileName = fileName;
  piece->resumeStatePath = resumeStatePath;
  piece->resumeSection = resumeSection;
  piece->dataFile = dataFile;
  piece->sharer = sharer;
  piece->address = address;
  // The plan's terms of every request of the download.
  piece->http.ifRange = http.ifRange;
  piece->http.announcedSize = http.announcedSize;
  piece->http.mayContinueRange = http.mayContinueRange;
  piece->http.BorrowHandles(http.session, http.connection);
  piece->http.Initialize(address);
  // On this worker's connection: what it showed here says what the piece may get.
  piece->http.RangeEnd().FollowOn(http.RangeEnd());
  return piece;
}

bool CDownloadContext::Execute(bool /*startedByStartEvent*/) {
  while (queue.Pop(currentMessage_)) {
    if (StopRequested()) return false;
    FetchRange();
    // A worker done with its range takes over the far part of another while one is worth it.
    const std::shared_ptr<CWorkSharer> shared = sharer.lock();
    if (!shared || !Complete()) continue;
    // The next piece is fetched on this worker's connection, which the finished request leaves idle
    // in the session.
    http.EndRequest();
    std::shared_ptr<CDownloadContext> done;
    const std::function<bool()> stop = [this] { return StopRequested(); };
    // The table's workers are jobs: every one is made by the transfer or by a job's NewPiece.
    while (std::shared_ptr<CDownloadContext> piece =
               std::dynamic_pointer_cast<CDownloadContext>(shared->Take(done ? *done : *this, stop))) {
      // A piece that waited for a worker (a plan in file order, or a resumed one) was planned on
      // another session: it runs on this worker's.
      if (piece->http.session != http.session) piece->http.BorrowHandles(http.session, http.connection);
      piece->FetchRange();
      if (!piece->Complete()) break;
      piece->http.EndRequest();
      done = std::move(piece);
    }
  }
  return true;
}

void CDownloadContext::FetchRange() {
  // A worker of a stopped attempt may come back from a slow disk after a newer attempt has
  // begun: once abandoned, its saves are withdrawn under the state's lock.
  const platform::profile::WriteWanted live = [this] { return MaySaveState(); };
  // Bytes past the recorded count may be in the data file from an earlier run; they were never
  // counted and are written over.
  http.SetBytesDownloaded(alreadyDownloaded);
  // The resume state learns the segment's count right after each flush: it never claims a byte
  // that is not on the disk, and lags behind the data file by one checkpoint at most.
  if (!resumeStatePath.empty()) {
    http.onCheckpoint = [state = CResumeStateFile(resumeStatePath, resumeSection), count = segmentCount,
                         index = segmentIndex, http = &http, live, logged = std::string()](uint64_t onDisk) mutable {
      state.WriteDownloaded(count, index, onDisk, live);
      const platform::FileFailure& failure = state.LastFailure();
      // Once per reason: a state that cannot be saved must not fill the log every second.
      if (failure.reason.empty() || failure.reason == logged) return;
      logged = failure.reason;
      g_DownloadLog.Write("***Unable to write the resume state %s: %s", state.Path().c_str(), failure.reason.c_str());
      http->NoteWriteFailure(state.Path(), failure);
    };
  }
  if (!resumeStatePath.empty()) {
    http.onNewCopy = [state = CResumeStateFile(resumeStatePath, resumeSection)](const std::string& etag,
                                                                                 const std::string& date) mutable {
      if (!state.WriteValidators(etag, date))
        g_DownloadLog.Write("***Unable to record the validator of the copy in %s: a later run starts afresh",
                            state.Path().c_str());
    };
  }
  const std::shared_ptr<CWorkSharer> shared = sharer.lock();
  if (!shared) return;
  const CWorkSharer::Piece piece = shared->At(segmentIndex);
  if (!piece.complete && dataFile) {
    const int64_t first = piece.start + static_cast<int64_t>(alreadyDownloaded);
    http.DownloadRange(*dataFile, static_cast<uint64_t>(first), first, piece.Last());
  }
  // A whole copy with another tag: the other ranges end, and the one stream that follows takes it
  // over. A second copy is not needed.
  if (http.HoldsCopy() && !shared->EndEveryRange()) http.EndRequest();
  shared->TransferEnded();
}
