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
#include "http/win_http_manager.h"
#include "platform/fs/data_file.h"

class CWorkSharer;

// One segment of a download: its byte range in the download's data file and its own HTTP session.
// A worker of the pool runs it; each queued message is one attempt at downloading the segment into
// its range of the data file. The plan fields are filled by the controller before the worker
// starts and only read after.
class CDownloadContext : public IExecContext {
 public:
  // Signals of the attempt (controller) that owns the job, either of them may be null.
  // `attemptStopped`: every transfer of the job ends, whatever the process-wide stop signal says
  // afterwards (the next attempt clears it). Sessions lent to the attempt's other jobs carry it.
  // `attemptAbandoned`: the attempt no longer waits for this job's worker, and a newer one may own
  // the part file: no save of the resume state by the job starts afterwards.
  explicit CDownloadContext(std::shared_ptr<const std::atomic<bool>> attemptStopped = nullptr,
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

  // Ends every later attempt of this job, whatever the process-wide stop signal says afterwards;
  // the current transfer ends with the owning attempt's stop signal.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_.load(); }

  // The segment's bytes on the disk, from its start, under the progress mutex.
  uint64_t BytesDownloaded() const { return http.BytesDownloaded(); }
  // The segment's bytes written into the data file, from its start, flushed or not.
  uint64_t WrittenCount() const { return http.WrittenCount(); }
  size_t QueuedMessages() const { return queue.Count(); }

  CMsgQue queue;  // pushed by the dispatch thread, popped by the worker; has its own lock

  // Plan: written by the controller before the worker starts, read-only afterwards, except that
  // the assigned size and the range's end are lowered when its far part is shared out (under the
  // work sharer's lock, after the writer's end was held there).
  std::atomic<uint64_t> assignedSize{0};
  int64_t segmentStart = 0;  // first byte of the segment (or piece) in the file
  int64_t rangeStart = 0;    // first byte to request this run; -1 when the segment is complete
  std::atomic<int64_t> rangeEnd{0};  // last byte, inclusive; -1 when complete
  uint32_t segmentCount = 0;
  uint32_t segmentIndex = 0;
  uint64_t alreadyDownloaded = 0;  // bytes of the segment kept from an earlier run
  std::string tempFolder;
  std::string fileName;
  // The resume state that records each checkpoint of the segment; empty: none.
  std::string resumeStatePath;
  std::string resumeSection;
  bool segmentComplete = false;  // resumed complete: no request
  // The download's data file, shared by every segment; each writes its own range (file offsets
  // are the server's byte offsets).
  std::shared_ptr<platform::DataFile> dataFile;
  // Where a worker done with its range takes more work; empty: none is shared. Weak: the sharer's
  // table holds every piece, so a strong reference back would keep both, with their sessions and
  // buffers, for the life of the process once the owner lets go of them. The owner keeps the sharer
  // for as long as it wants work shared; a worker that outlives it just ends with its own range.
  std::weak_ptr<CWorkSharer> sharer;
  // The address the session was prepared for.
  std::string address;

  // Every byte of the segment (or piece) is counted.
  bool Complete() const { return BytesDownloaded() == assignedSize.load(); }
  // A piece cut off a range for this job's worker: the same download's settings and signals, its
  // requests on this job's session (whose transfer has ended, so its connection is free).
  std::shared_ptr<CDownloadContext> NewPiece(uint32_t index) const;
  // False once the owning attempt is abandoned: checked under the state's write lock before a save.
  bool MaySaveState() const { return !attemptAbandoned_ || !attemptAbandoned_->load(); }

  // The job's own session; its bytesDownloaded, under its progressMutex, is the job's progress.
  CWinHttpManager http;

 private:
  // The segment's (or piece's) range into the data file, recorded at each checkpoint.
  void FetchRange();
  bool StopRequested() const;

  const std::shared_ptr<const std::atomic<bool>> attemptStopped_;
  const std::shared_ptr<const std::atomic<bool>> attemptAbandoned_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex eventMutex_;
  std::shared_ptr<platform::Event> attachedEvent_;  // guarded by eventMutex_
  QueMessage currentMessage_;  // worker thread only; its text is not used
};
