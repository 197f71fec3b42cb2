#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine_globals.h"
#include "engine/engine_interfaces.h"
#include "engine/msg_que.h"
#include "engine/server_file_info.h"
#include "engine/stop_token.h"
#include "engine/work_sharer.h"
#include "http/win_http_manager.h"
#include "platform/fs/data_file.h"

// One segment of a download: the worker of a row of the download's table of pieces, with its own
// HTTP session. A worker of the pool runs it; each queued message is one attempt at downloading the
// row's range into the data file. The plan fields are filled by the transfer before the worker
// starts and only read after; the range itself is the table's.
class CDownloadContext : public IExecContext, public IPieceWorker {
 public:
  // `stop`: the download's stop; every transfer of the job ends once it is raised. Sessions lent
  // to the attempt's other jobs carry it.
  // `settings`: the download's HTTP settings; the session polls `stop` whatever they name.
  // `attemptAbandoned`: the attempt no longer waits for this job's worker, and a newer one may own
  // the part file: no save of the resume state by the job starts afterwards. May be null.
  explicit CDownloadContext(CStopToken stop = {}, HttpManagerSettings settings = {},
                            std::shared_ptr<const std::atomic<bool>> attemptAbandoned = nullptr);
  ~CDownloadContext() override;
  CDownloadContext(const CDownloadContext&) = delete;
  CDownloadContext& operator=(const CDownloadContext&) = delete;

  // Opens the session for `address`; segment 0 also asks the server for the size and version tag.
  void PrepareSession(const std::string& address, ServerFileInfo& info);

  bool AttachEvent(std::shared_ptr<platform::Event> event) override;
  bool Execute(bool startedByStartEvent) override;
  // Logs "<thread id>:DeleteContext()....", then releases the job (the owner's reference goes too).
  void DeleteContext() override;
  void SignalEvent() override;

  // Ends every later attempt of this job; the current transfer ends with the download's stop.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_.load(); }

  // The segment's bytes on the disk, from its start, under the progress mutex.
  uint64_t BytesDownloaded() const { return http.BytesDownloaded(); }
  // The segment's bytes written into the data file, from its start, flushed or not.
  uint64_t WrittenCount() const { return http.WrittenCount(); }
  size_t QueuedMessages() const { return queue.Count(); }

  CMsgQue queue;  // pushed by the dispatch thread, popped by the worker; has its own lock

  // Plan: written by the transfer before the worker starts, read-only afterwards.
  uint32_t segmentCount = 0;
  uint32_t segmentIndex = 0;       // the job's row in the table of pieces
  uint64_t alreadyDownloaded = 0;  // bytes of the piece kept from an earlier run
  std::string tempFolder;
  std::string fileName;
  // The resume state that records each checkpoint of the segment; empty: none.
  std::string resumeStatePath;
  std::string resumeSection;
  // The download's data file, shared by every segment; each writes its own range (file offsets
  // are the server's byte offsets).
  std::shared_ptr<platform::DataFile> dataFile;
  // The table of pieces that holds the job's range, and where a worker done with its range takes
  // more work; empty: the job has no range to fetch. Weak: the table holds every piece, so a strong
  // reference back would keep both, with their sessions and buffers, for the life of the process
  // once the owner lets go of them. The owner keeps the table for as long as the download runs; a
  // worker that outlives it just ends.
  std::weak_ptr<CWorkSharer> sharer;
  // The address the session was prepared for.
  std::string address;

  // Every byte of the job's row is counted.
  bool Complete() const {
    const std::shared_ptr<CWorkSharer> shared = sharer.lock();
    return shared && shared->Done(segmentIndex);
  }
  // A piece cut off a range for this job's worker: the same download's settings and signals, its
  // requests on this job's session (whose transfer has ended, so its connection is free).
  std::shared_ptr<CDownloadContext> NewPiece(uint32_t index) const;

  // The job as the table of pieces sees it.
  CRangeEnd& RangeEnd() override { return http.RangeEnd(); }
  const CRangeEnd& RangeEnd() const override { return http.RangeEnd(); }
  uint64_t CountedBytes() const override { return BytesDownloaded(); }
  uint64_t WrittenBytes() const override { return WrittenCount(); }
  uint64_t CountDrops() const override { return http.CountDrops(); }
  // False once the owning attempt is abandoned: checked under the state's write lock before a save.
  bool MaySaveState() const override { return !attemptAbandoned_ || !attemptAbandoned_->load(); }
  std::shared_ptr<IPieceWorker> MakePiece(uint32_t index) const override { return NewPiece(index); }

  // The job's own session; its bytesDownloaded, under its progressMutex, is the job's progress.
  CWinHttpManager http;

 private:
  // The segment's (or piece's) range into the data file, recorded at each checkpoint.
  void FetchRange();
  bool StopRequested() const;

  const CStopToken stop_;
  const HttpManagerSettings settings_;  // what the job's session was made with, for its pieces
  const std::shared_ptr<const std::atomic<bool>> attemptAbandoned_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex eventMutex_;
  std::shared_ptr<platform::Event> attachedEvent_;  // guarded by eventMutex_
  QueMessage currentMessage_;  // worker thread only; its text is not used
};
