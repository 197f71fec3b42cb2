#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_context.h"
#include "engine/download_plan.h"
#include "engine/download_target.h"
#include "engine/segment_dispatcher.h"
#include "engine/server_file_info.h"
#include "engine/stop_token.h"
#include "engine/work_sharer.h"
#include "engine/zef_thread_pool.h"
#include "http/failure_reason.h"
#include "http/request_budget.h"
#include "http/transfer_activity.h"
#include "http/win_http_manager.h"
#include "platform/fs/space_allowance.h"
#include "platform/sync/thread.h"

// The transfer of one attempt: a job per piece of the plan on the pool's workers, each writing its
// range of the data file over its own connection, shared work between them, and the dispatch thread
// that runs a round of the jobs. Download's thread drives it; the workers and the dispatch thread
// hold only what they share with it (the pool, the dispatcher, the sharer, the jobs), never the
// transfer itself, so a late thread cannot reach freed memory.
class CSegmentTransfer {
 public:
  // How often the counts of written but unflushed bytes are saved while the transfer runs.
  static constexpr std::chrono::milliseconds kUnflushedSaveInterval{250};
  static constexpr uint32_t kDispatchWaitMs = 3000;

  // `stop`: the download's stop, handed to every job; `abandoned`: the attempt no longer waits for
  // its workers, whose saves of the resume state then stop.
  CSegmentTransfer(std::shared_ptr<CZefThreadPool> pool, CStopToken stop,
                   std::shared_ptr<const std::atomic<bool>> abandoned);

  // Every job's session is made with them (its stop is the transfer's). Set before the first job
  // is made.
  HttpManagerSettings settings;

  // Asks the server for the file's size and version (`info`) on the session the plan's first range
  // then uses; the job returned carries that session, and the check's failure if any.
  std::shared_ptr<CDownloadContext> CheckServer(const DownloadTarget& target, uint32_t count, ServerFileInfo& info);
  // A first job on the check's session and connection, for a plan made again in the same attempt.
  std::shared_ptr<CDownloadContext> FirstJobOnCheckSession(const DownloadTarget& target, uint32_t count,
                                                           const ServerFileInfo& info);
  // The job whose range was answered by a whole copy it holds unread; null when none. After a round.
  std::shared_ptr<CDownloadContext> CopyHolder() const;
  // A first job that takes over the copy `holder` holds, on its connection; null when it cannot.
  std::shared_ptr<CDownloadContext> FirstJobFromHeldCopy(const DownloadTarget& target, CDownloadContext& holder);
  // Makes a job for every piece of `plan` (`first` for piece 0), hands the plan's ranges to the
  // pool's workers and the rest to the sharer. The workers start with StartWorkers.
  void Begin(const DownloadTarget& target, const DownloadPlan& plan, std::shared_ptr<CDownloadContext> first,
             const ServerFileInfo& info);
  void StartWorkers();

  // Gives the next job its work message (the dispatch thread's step).
  bool Dispatch(const std::string& text);
  // Starts a round: a message for each worker, then the wait for every one to report done.
  bool StartDispatchThread(const std::string& text);
  // A wait for the round to end, made under the controller's gate and used without it: it holds
  // its own references to what it touches.
  class RoundWait {
   public:
    // Waits up to `ms`, saving the counts of written but unflushed bytes meanwhile; true when the
    // round has ended.
    bool Wait(uint32_t ms) const;

   private:
    friend class CSegmentTransfer;
    std::shared_ptr<platform::Thread> thread_;
    std::shared_ptr<CWorkSharer> sharer_;
    std::shared_ptr<CUnflushedCounts> unflushed_;
    std::shared_ptr<platform::DataFile> dataFile_;
    CStopToken stop_;
    uint32_t count_ = 0;
  };
  RoundWait WaitForRound(const DownloadPlan& plan) const;

  // Counted and assigned bytes of every piece.
  std::vector<CWorkSharer::PieceCount> Counts() const { return sharer_->Counts(); }
  const std::shared_ptr<CWorkSharer>& Sharer() const { return sharer_; }
  bool Paused() const { return pool_->Paused(); }

  // A job found that the server answers ranges with the whole file.
  bool RangesIgnored() const;
  // A job learnt that the server's file is no longer the planned one.
  bool ServerFileChanged() const;
  // A job was answered by a whole copy of the file's size with another validator.
  bool SawOtherCopy() const;
  // The strongest of `noted` and what any job's transfer learnt; `fullSize`: the file's size.
  FailureReason Failure(FailureReason noted, uint64_t fullSize) const;
  // Some body bytes reached the disk this attempt.
  bool MovedBytes() const;
  // The longest wait a refusal of any job asked for, at least `atLeast`.
  std::optional<std::chrono::seconds> RetryAfter(std::optional<std::chrono::seconds> atLeast) const;

  // Every job ends its transfer within a quarter second and starts no new one.
  void Cancel();
  // Waits (bounded) for the dispatch thread.
  void JoinDispatch();
  // After the workers have ended (or been given up on): the dispatch thread is joined (bounded)
  // and every job is let go.
  void Teardown();
  // Back to no plan: nothing runs any more.
  void Reset();

 private:
  std::shared_ptr<CDownloadContext> NewJob(const DownloadTarget& target, uint32_t index, uint32_t count) const;
  std::shared_ptr<CDownloadContext> JobAt(size_t index) const;
  void DestroyJobs();
  static void SaveUnflushedCounts(const CWorkSharer& sharer, const CUnflushedCounts& counts,
                                  const platform::DataFile& file, uint32_t count);

  const std::shared_ptr<CZefThreadPool> pool_;
  const CStopToken stop_;
  const std::shared_ptr<const std::atomic<bool>> abandoned_;
  const std::shared_ptr<CSegmentDispatcher> dispatcher_;
  // Every piece of the plan and the ones shared out later; shared with the workers.
  const std::shared_ptr<CWorkSharer> sharer_ = std::make_shared<CWorkSharer>();
  // Where every connection of the download notes its arrivals; shared with the jobs.
  const std::shared_ptr<CTransferActivity> activity_ = std::make_shared<CTransferActivity>();
  // Both touched only under the controller's gate: by Download, or by Stop and the destructor
  // once Download has let go.
  uint32_t count_ = 0;
  std::shared_ptr<platform::Thread> dispatchThread_;
};
