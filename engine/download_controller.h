#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_context.h"
#include "engine/engine_interfaces.h"
#include "engine/installer_signature.h"
#include "engine/prefix_hasher.h"
#include "engine/progress_meter.h"
#include "engine/resume_state_file.h"
#include "engine/segment_dispatcher.h"
#include "engine/unflushed_counts.h"
#include "engine/server_file_info.h"
#include "engine/session_report.h"
#include "engine/timed_gate.h"
#include "engine/work_sharer.h"
#include "engine/zef_thread_pool.h"
#include "platform/fs/data_file.h"
#include "platform/fs/file_failure.h"
#include "platform/fs/free_space.h"
#include "platform/fs/space_allowance.h"
#include "platform/hash/sha256.h"
#include "platform/sync/thread.h"
#include "platform/sysinfo/boot_id.h"
#include "support/download_log.h"

// Runs one download attempt: plans the segments (fresh, or from the resume state), runs one job per
// segment on the pool, each writing its range of one data file, reports progress to the client and
// the transfer log, and when every range is counted verifies the data file and publishes it under
// the output name.
// Download blocks its caller's thread; Stop, SuspendAll and ResumeAll come from another thread.
//
// Threads that may outlive a bounded wait (workers, the dispatch thread) share only the pool, the
// dispatcher and the jobs, never the controller, so they cannot reach freed memory or a newer
// controller.
class CDownloadController : public IController {
 public:
  static constexpr const char* kTransferLogName = "zefdownloader.log";
  static constexpr uint32_t kDispatchWaitMs = 3000;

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
  // Finishing: VerifyDownloader, VerifyBeforePublish, then the data file goes under
  // the output name (a rename; a kernel copy to a hidden name first where the destination is on
  // another file system). Nothing unverified ever appears under the output name.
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
  // LastSession. A lasting reason outranks a passing one, else the first stands. Download's thread.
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
  // How often the counts of written but unflushed bytes are saved while the transfer runs.
  static constexpr std::chrono::milliseconds kUnflushedSaveInterval{250};
  // The window pauses and resumes the transfer through it.
  const std::shared_ptr<CZefThreadPool> threadPool;

 private:
  // Unusable: the bytes on the disk cannot be taken up now (their file is held, the disk is full)
  // but stay for a later attempt. Published: an earlier run put the whole file in place and was
  // stopped before the temporary folder was emptied.
  enum class ResumeOutcome { Resumed, ServerUnreachable, Refused, Unusable, Published };

  bool StopRequested() const;
  ResumeOutcome PlanResume();
  bool PlanFresh(const std::shared_ptr<CDownloadContext>& first);
  // Creates the data file of a fresh plan and reserves the file's size in it; false, with the
  // reason noted for the session's report, when it cannot be made or the disk lacks the room.
  bool CreateDataFile();
  // Opens the data file of a resumed plan; Refused when it is missing or not the file's size.
  ResumeOutcome OpenDataFile();
  // The plan is complete, its data file gone, and the installer under its final name is still the
  // one the run that completed it put there.
  bool PublishedBefore(const struct ResumePlan& plan) const;
  // Notes where the installer is published and how to know it again (a failure only loses that).
  void RecordPublished(const std::string& identity);
  // Takes up the counts of bytes written but not flushed before the last stop, when they were saved
  // in this boot: the system still holds those bytes. Raises `downloaded` of the plan's segments.
  void TrustUnflushedCounts(struct ResumePlan& plan);
  // Saves the written count of every piece (the plan's `count` ranges and the extra ones) beside
  // the resume state (no flush); skipped once stopped.
  static void SaveUnflushedCounts(const CWorkSharer& sharer, const CUnflushedCounts& counts,
                                  const platform::DataFile& file, uint32_t count);
  // Moves the counted bytes of a part-file state into a new data file, then records DATAFILE and
  // removes the part files.
  ResumeOutcome MovePartFilesIntoDataFile(const struct ResumePlan& plan);
  // Checks that must pass before the data file may appear under the output name, judged in this
  // order: it is on the disk (flushed), its SHA-256 is the server's when one was announced, and
  // with the maker's keys its signature verifies. The signature is fetched first, since its form
  // says which digest of the file is still needed; the rest of the reading (the digests' rest, a
  // signature over the whole file) then runs beside the flush, and only the verdicts wait for it.
  // False, with a log line, otherwise.
  bool VerifyBeforePublish();
  // The signature's verdict. With the maker's keys (`required`) false, with the failed check
  // logged, unless `outcome` verified and its trusted comment is no replay (another installer's, or
  // older than the release this user already accepted); without keys it says so in the product log.
  bool JudgeSignature(bool required, const CInstallerSignature::Outcome& outcome);
  // Once the installer is in place: the accepted signature's time becomes the newest this user has
  // accepted for the product address, so an older release is refused from now on.
  void RecordSignatureTime();
  // The digests of the whole file computed while it downloads: the announced SHA-256 first, the
  // wanted ones, and with the maker's keys the BLAKE2b-512 a prehashed signature signs
  // (`blake2bForSignature`: added for that alone). None: nothing digests the file on the way.
  struct DownloadDigests {
    std::vector<platform::DigestKind> kinds;
    bool blake2bForSignature = false;
  };
  DownloadDigests DigestsWithTheDownload() const;  // m_ held
  // Starts digesting the data file's complete prefix in the background when a digest is wanted.
  void StartHasher();
  // Puts the verified data file under the output name; false with a log line when it cannot.
  bool PublishDataFile();
  // A job found that the server answers ranges with the whole file.
  bool RangesIgnored() const;
  // Drops the current plan and its part files and plans one segment from byte 0.
  bool PlanOneSegment();
  // Dispatches the planned jobs and reports progress until they end; false on a stop.
  bool RunJobs(std::unique_lock<TimedGate>& lock);
  std::shared_ptr<CDownloadContext> NewJob(uint32_t index, uint32_t count);
  std::shared_ptr<CDownloadContext> JobAt(size_t index) const;
  // A job learnt that the server's file is no longer the planned one.
  bool ServerFileChanged() const;
  bool StartDispatchThread();
  // Waits up to `ms` for the dispatch thread without holding m_; true when it has ended.
  bool WaitForDispatch(std::unique_lock<TimedGate>& lock, uint32_t ms);
  // False, with a log line saying how much is missing, when the output cannot fit.
  bool EnoughSpaceToJoin();
  // Notes that the data file lacks `missing` bytes of room in the temporary folder.
  void NoteNoRoom(uint64_t missing);
  // Notes a file of the download that could not be written.
  void NoteWriteFailure(const std::string& path, const platform::FileFailure& failure);
  // The strongest reason noted so far, by the controller or by any job's transfer. m_ held.
  FailureReason CurrentFailure() const;
  // False, with a lasting reason, when the file cannot fit on the disk of the temporary or the
  // destination folder at all.
  bool FitsOnTheDisks();
  void DestroyJobs();
  void Reset();

  // Held by Download whenever it touches the fields below and released while it waits; Stop takes
  // it (bounded) for the teardown, so the two never touch the same field at once.
  mutable TimedGate m_;
  std::condition_variable_any downloadLeft_;  // with m_: Download has returned

  std::atomic<bool> running_{false};          // Download entered and no Stop since
  // Stop was called: nothing new may start and every transfer ends. Shared with the dispatch
  // thread and the jobs.
  const std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  // Stop has given up waiting for the workers: one still running records nothing more in the
  // resume state, since the next attempt may own its part file. Shared with the jobs.
  const std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
  int activeDownloads_ = 0;                   // guarded by m_
  std::string tempFolder_;                    // guarded by m_
  std::string fileName_;                      // guarded by m_
  DownloadRequest* request_ = nullptr;        // guarded by m_; not owned
  std::string resumeStatePath_;               // guarded by m_
  std::string sourceAddress_;                 // guarded by m_
  std::string resumeSection_;                 // guarded by m_
  std::shared_ptr<CSegmentDispatcher> dispatcher_ = std::make_shared<CSegmentDispatcher>(threadPool);
  std::unique_ptr<CPrefixHasher> hasher_;                 // guarded by m_
  std::vector<platform::DigestKind> hasherKinds_;         // guarded by m_
  // BLAKE2b-512 is among them only for a signature in minisign's prehashed form: dropped at the end
  // when the signature turns out to be of another form, or missing.
  bool blake2bForSignature_ = false;                      // guarded by m_
  std::vector<std::pair<platform::DigestKind, std::vector<uint8_t>>> fileDigests_;  // guarded by m_
  // Every piece of the plan and the ones shared out later; shared with the workers.
  const std::shared_ptr<CWorkSharer> sharer_ = std::make_shared<CWorkSharer>();
  ServerFileInfo serverFileInfo_;             // guarded by m_
  CDownloadLog transferLog_;                  // has its own lock
  uint32_t percent_ = 0;                      // guarded by m_
  uint64_t fullSize_ = 0;                     // guarded by m_
  CRateMeter rateMeter_;                      // guarded by m_
  bool pausedAtLastTick_ = false;             // guarded by m_
  std::vector<std::string> signingKeys_;      // guarded by m_; the request's
  // The finished file was refused for its signature: however many bytes came, no progress.
  bool signatureRefused_ = false;             // guarded by m_
  std::optional<std::chrono::seconds> signatureRetryAfter_;  // guarded by m_
  int64_t signatureFloor_ = 0;                // guarded by m_; the request's
  // The time the accepted signature names, recorded once the installer is published.
  std::optional<int64_t> signatureTimeToRecord_;  // guarded by m_
  FailureReason failure_;                     // guarded by m_; noted by the controller itself
  std::string shownReason_;                   // guarded by m_; the reason the client was last given
  bool discarded_ = false;                    // guarded by m_; the bytes moved were thrown away
  bool publishedBefore_ = false;              // guarded by m_; the installer was in place at the start
  std::shared_ptr<platform::Thread> dispatchThread_;  // guarded by m_
  // The download's bytes; shared with the jobs, which write it while they run. Held open (and so
  // locked against another attempt) until the controller lets go.
  std::shared_ptr<platform::DataFile> dataFile_;      // guarded by m_
  std::shared_ptr<CUnflushedCounts> unflushed_;       // guarded by m_; with the data file
};
