#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_plan.h"
#include "engine/download_planner.h"
#include "engine/download_target.h"
#include "engine/engine_interfaces.h"
#include "engine/failure_notes.h"
#include "engine/installer_publisher.h"
#include "engine/progress_reporter.h"
#include "engine/segment_transfer.h"
#include "engine/server_file_info.h"
#include "engine/session_report.h"
#include "engine/stop_token.h"
#include "engine/timed_gate.h"
#include "engine/zef_thread_pool.h"
#include "platform/fs/free_space.h"
#include "platform/fs/space_allowance.h"
#include "platform/hash/sha256.h"
#include "platform/sysinfo/boot_id.h"
#include "support/download_log.h"

// Runs one download attempt: the planner decides what to fetch (resumed or fresh), the transfer
// fetches it over one job per range on the pool, the progress reporter tells the client and the
// transfer log, and the publisher verifies the finished data file and puts it under the output
// name. Download blocks its caller's thread; Stop, SuspendAll and ResumeAll come from another.
//
// Threads that may outlive a bounded wait (workers, the dispatch thread) share only the pool, the
// dispatcher and the jobs, never the controller, so they cannot reach freed memory or a newer
// controller.
class CDownloadController : public IController {
 public:
  static constexpr const char* kTransferLogName = kTransferLogFileName;
  static constexpr uint32_t kDispatchWaitMs = CSegmentTransfer::kDispatchWaitMs;
  // How often the counts of written but unflushed bytes are saved while the transfer runs.
  static constexpr std::chrono::milliseconds kUnflushedSaveInterval = CSegmentTransfer::kUnflushedSaveInterval;

  // `workerWaitMs` bounds how long Stop waits for the workers to end.
  explicit CDownloadController(uint32_t workerWaitMs = CZefThreadPool::kShutdownWaitMs);
  // Stops what still runs, then waits (bounded) for a Download still inside the controller.
  ~CDownloadController() override;
  CDownloadController(const CDownloadController&) = delete;
  CDownloadController& operator=(const CDownloadController&) = delete;

  bool Start(DownloadRequest* request) override;
  bool Download(DownloadRequest* request) override;
  // Returns within about a second in a live transfer: every step it waits for is abortable.
  bool Stop() override;

  // Gives the next job its work message (the dispatch thread's step).
  bool Dispatch(const std::string& text);
  // One progress update, meant to come `periodSeconds` after the last one.
  void ProgressTick(uint32_t periodSeconds);
  // Every segment has counted its whole range and the data file has the file's size.
  bool VerifyDownloader();
  // Finishing: VerifyDownloader, the checks of the whole file, then the data file goes under the
  // output name. Nothing unverified ever appears under it.
  bool JoinParts();

  // Digests of the whole file wanted besides the server's SHA-256 (always checked when announced),
  // computed with the download. With the maker's keys the BLAKE2b-512 an "ED" signature signs is
  // computed anyway, and kept only when the signature is of that form. Set before Download.
  std::vector<platform::DigestKind> wantedDigests;
  // After Download returned true: the file's digest of `kind`, when it was wanted, announced, or
  // signed; none otherwise. Call before Stop, which forgets it.
  std::optional<std::vector<uint8_t>> FileDigest(platform::DigestKind kind) const;

  // How the last Download went; call before Stop, which forgets it.
  SessionReport LastSession() const;
  // Notes why this attempt gets no installer: shown by the next progress tick and reported by
  // LastSession. A lasting reason outranks a passing one, else the first stands.
  void NoteFailure(const FailureReason& reason);

  // Whole percent as the last tick computed it; the file size in use.
  uint32_t Percent() const;
  uint64_t FullSize() const;

  // Set by the window right after construction, never cleared; not owned.
  IGUIInterface* client = nullptr;
  // After Download returned true: the joined file. Written only by Download's thread.
  std::string outputPath;
  // Every request of this controller's jobs draws on it; may be null. Set before Download.
  std::shared_ptr<CRequestBudget> requestBudget;
  // Every job's transfer is given up below it. Set before Download.
  CWinHttpManager::LowSpeedLimit lowSpeedLimit;
  // Free bytes of the file system that holds a folder, asked before the join; none: unknown (the
  // join goes ahead). Set before Download.
  std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace = platform::FreeSpace;
  // Size of the file system that holds a folder, asked before a fresh plan; none: unknown (the
  // download goes ahead). Set before Download.
  std::function<std::optional<uint64_t>(const std::string& folder)> diskSize = platform::DiskSize;
  // The data file's reservation and writes also draw on it; null: only the file system limits
  // them. Set before Download.
  std::shared_ptr<platform::SpaceAllowance> partFileSpace;
  // The kernel's boot id, recorded with the counts of written but unflushed bytes; empty: unknown
  // (then only flushed bytes are ever trusted). Set before Download.
  std::function<std::string()> bootId = platform::BootId;
  // The window pauses and resumes the transfer through it.
  const std::shared_ptr<CZefThreadPool> threadPool;

 private:
  bool StopRequested() const;
  CDownloadPlanner Planner();
  // Plans the file afresh in `requestedCount` ranges and starts the transfer of the plan, `first`
  // being the job of its first range.
  bool PlanFreshAndBegin(const std::shared_ptr<CDownloadContext>& first, uint32_t requestedCount);
  // Drops the current plan and its bytes and plans one segment from byte 0; `why` the server needs it.
  bool PlanOneSegment(const char* why);
  // Dispatches the planned jobs and reports progress until they end; false on a stop.
  bool RunJobs(std::unique_lock<TimedGate>& lock);
  // The strongest reason noted so far, by the controller or by any job's transfer. m_ held.
  FailureReason CurrentFailure() const;
  void Reset();

  // Raised by Stop (and by the process-wide abort counter): nothing new may start and every
  // transfer ends. Handed to the dispatch thread, the jobs, the planner and the publisher.
  const CStopToken stop_;
  // Stop has given up waiting for the workers: one still running records nothing more in the
  // resume state, since the next attempt may own its data file. Shared with the jobs.
  const std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);

  // Held by Download whenever it touches the fields below and released while it waits; Stop takes
  // it (bounded) for the teardown, so the two never touch the same field at once.
  mutable TimedGate m_;
  std::condition_variable_any downloadLeft_;  // with m_: Download has returned

  std::atomic<bool> running_{false};          // Download entered and no Stop since
  int activeDownloads_ = 0;                   // guarded by m_
  DownloadRequest* request_ = nullptr;        // guarded by m_; not owned
  DownloadTarget target_;                     // guarded by m_
  CFailureNotes notes_;                       // has its own lock
  ServerFileInfo serverFileInfo_;             // guarded by m_
  DownloadPlan plan_;                         // guarded by m_
  uint64_t fullSize_ = 0;                     // guarded by m_
  // The bytes moved were thrown away (the server's file changed): no progress for the back-off.
  bool discarded_ = false;                    // guarded by m_
  bool publishedBefore_ = false;              // guarded by m_; the installer was in place at the start
  CDownloadLog transferLog_;                  // has its own lock
  CProgressReporter reporter_{transferLog_};  // guarded by m_
  CSegmentTransfer transfer_;                 // guarded by m_, but for Cancel
  CInstallerPublisher publisher_;             // guarded by m_
};
