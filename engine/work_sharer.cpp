/*
 * Hands pieces of a download to workers whose range is done. Waiting extra pieces go out first, in
 * file order. Otherwise a running range is cut where PlanShare says, and the split is written to
 * the resume state before the old worker's shortened end is committed. All piece state is guarded
 * by m_: Plan sets it up, Take and TryCut append pieces, TransferEnded wakes waiting takers, and
 * EndEveryRange trims every range to a short lead and stops all handing out.
 */
#include "engine/work_sharer.h"

#include <algorithm>
#include <chrono>

#include "engine/resume_plan.h"
#include "engine/resume_state_file.h"
#include "engine/work_share_plan.h"
#include "platform/sync/thread.h"
#include "support/download_log.h"

void CWorkSharer::Plan(std::vector<Piece> pieces, uint32_t count, std::string statePath, std::string section) {
  std::lock_guard lock(m_);
  pieces_ = std::move(pieces);
  count_ = count;
  statePath_ = std::move(statePath);
  section_ = std::move(section);
  saveFailed_ = false;
  waiting_.clear();
  // Indexes from count_ on are extra pieces; only incomplete ones are queued.
  for (uint32_t i = count_; i < pieces_.size(); ++i)
    if (!pieces_[i].complete) waiting_.push_back(i);
  // In file order: the complete prefix, which the digest of the file follows, then grows steadily.
  // A resumed state lists pieces cut by shared work after those of a plan in file order.
  std::stable_sort(waiting_.begin(), waiting_.end(),
                   [this](uint32_t a, uint32_t b) { return pieces_[a].start < pieces_[b].start; });
}

void CWorkSharer::Reset() {
  std::lock_guard lock(m_);
  pieces_.clear();
  waiting_.clear();
  count_ = 0;
  // Plan does not clear ended_, so a new run after EndEveryRange needs Reset first.
  ended_ = false;
}

bool CWorkSharer::EndEveryRange() {
  // The writer may claim a little more between the look and the hold: it is left this lead.
  constexpr int64_t kLead = 64 * 1024;
  {
    std::lock_guard lock(m_);
    if (ended_) return false;
    ended_ = true;
    waiting_.clear();
    for (const Piece& piece : pieces_) {
      if (!piece.worker) continue;
      CRangeEnd& end = piece.worker->RangeEnd();
      for (int tries = 0; tries < 8; ++tries) {
        const CRangeEnd::Snapshot s = end.Look();
        // A range that has finished or has less than kLead left is left alone. Otherwise its end
        // is held at nextUnclaimed + 64 KiB - 1; for example, next 1,000,000 gives last 1,065,535.
        // A failed hold means the writer claimed more, so it looks again, at most eight times.
        if (!s.running || s.last - s.nextUnclaimed < kLead) break;
        if (end.Hold(s.nextUnclaimed + kLead - 1)) {
          end.Commit();
          break;
        }
      }
    }
  }
  transferEnded_.notify_all();
  return true;
}

CWorkSharer::Piece CWorkSharer::At(uint32_t index) const {
  std::lock_guard lock(m_);
  return index < pieces_.size() ? pieces_[index] : Piece{};
}

bool CWorkSharer::Done(uint32_t index) const {
  std::lock_guard lock(m_);
  if (index >= pieces_.size() || !pieces_[index].worker) return false;
  // A piece without a worker never counts as done.
  return pieces_[index].worker->CountedBytes() == pieces_[index].assigned;
}

std::vector<std::shared_ptr<IPieceWorker>> CWorkSharer::Workers() const {
  std::lock_guard lock(m_);
  std::vector<std::shared_ptr<IPieceWorker>> workers;
  workers.reserve(pieces_.size());
  for (const Piece& piece : pieces_) workers.push_back(piece.worker);
  return workers;
}

std::vector<CWorkSharer::PieceCount> CWorkSharer::Counts() const {
  std::lock_guard lock(m_);
  std::vector<PieceCount> counts;
  counts.reserve(pieces_.size());
  for (const Piece& piece : pieces_) {
    PieceCount count{piece.start, 0, piece.assigned, 0};
    if (piece.worker) {
      count.counted = piece.worker->CountedBytes();
      count.written = piece.worker->WrittenBytes();
    }
    counts.push_back(count);
  }
  return counts;
}

uint64_t CWorkSharer::CompletePrefix() const {
  std::vector<PieceCount> counts = Counts();
  // Extra pieces are appended after the plan's segments, so they are sorted by start first. For
  // example, 0-99 counted 100 of 100 and 100-199 counted 40 of 100 give 140.
  std::sort(counts.begin(), counts.end(), [](const PieceCount& a, const PieceCount& b) { return a.start < b.start; });
  uint64_t prefix = 0;
  for (const PieceCount& c : counts) {
    if (c.start != static_cast<int64_t>(prefix)) break;
    prefix += c.counted;
    if (c.counted < c.assigned) break;
  }
  return prefix;
}

uint64_t CWorkSharer::CountDrops() const {
  std::lock_guard lock(m_);
  uint64_t drops = 0;
  for (const Piece& piece : pieces_)
    if (piece.worker) drops += piece.worker->CountDrops();
  return drops;
}

std::shared_ptr<IPieceWorker> CWorkSharer::Take(const IPieceWorker& done, const std::function<bool()>& stop) {
  for (;;) {
    if (stop && stop()) return nullptr;
    Attempt attempt = Attempt::None;
    std::shared_ptr<IPieceWorker> piece;
    uint64_t endedBefore = 0;
    {
      std::lock_guard lock(m_);
      if (ended_) return nullptr;
      // Taken under m_ so that a TransferEnded after the lock is released still ends the wait
      // below early.
      endedBefore = transfersEnded_;
      if (!waiting_.empty()) {
        piece = pieces_[waiting_.front()].worker;
        waiting_.erase(waiting_.begin());
        return piece;
      }
      // TryCut expects m_ held and may fill `piece`.
      attempt = TryCut(done, piece);
    }
    if (attempt == Attempt::Cut) return piece;
    if (attempt == Attempt::None) return nullptr;
    // Again means the hold lost a race with the writer; Wait means a range large enough may become
    // worth cutting later.
    if (attempt == Attempt::Again) continue;
    // A pause holds the worker here too, so that it starts no request while paused.
    platform::SuspensionPoint();
    std::unique_lock lock(m_);
    // Wakes when a transfer ends, otherwise after lookInterval_, then plans again.
    transferEnded_.wait_for(lock, lookInterval_, [&] { return transfersEnded_ != endedBefore; });
  }
}

void CWorkSharer::TransferEnded() {
  {
    std::lock_guard lock(m_);
    ++transfersEnded_;
  }
  transferEnded_.notify_all();
}

CWorkSharer::Attempt CWorkSharer::TryCut(const IPieceWorker& done, std::shared_ptr<IPieceWorker>& piece) {
  // After one failed save, or at kMaxExtraParts extra pieces, no more cuts are made.
  if (saveFailed_ || pieces_.size() >= count_ + kMaxExtraParts) return Attempt::None;
  std::vector<ShareCandidate> running;
  std::vector<uint32_t> rows;
  bool mayBecomeWorthIt = false;
  for (uint32_t i = 0; i < pieces_.size(); ++i) {
    if (!pieces_[i].worker) continue;
    const CRangeEnd::Snapshot s = pieces_[i].worker->RangeEnd().Look();
    if (!s.running) continue;
    running.push_back(ShareCandidate{s.nextUnclaimed, s.last, s.rate});
    rows.push_back(i);
    // A range with at least kShareMinBytes left may become worth it once its rate is known or
    // slows.
    if (s.last - s.nextUnclaimed + 1 >= kShareMinBytes) mayBecomeWorthIt = true;
  }
  const CRangeEnd& taker = done.RangeEnd();
  const std::optional<ShareCut> cut = PlanShare(running, ShareTaker{taker.FinishedRate(), taker.Setup(), taker.SteadyRate()});
  if (!cut) return mayBecomeWorthIt ? Attempt::Wait : Attempt::None;

  const uint32_t oldIndex = rows[cut->index];
  Piece& old = pieces_[oldIndex];
  // From the same snapshot the cut was planned on.
  const int64_t last = running[cut->index].last;
  // The writer may have claimed past the cut since the look: then look again.
  if (!old.worker->RangeEnd().Hold(cut->first - 1)) return Attempt::Again;
  const uint32_t index = static_cast<uint32_t>(pieces_.size());
  if (!statePath_.empty()) {
    CResumeStateFile state(statePath_, section_);
    // The split is recorded before Commit, so a resumed state never misses bytes the old worker
    // stopped fetching. The final argument counts extra pieces including this one; for example,
    // count_ 4 and index 4 give 1.
    if (!state.WriteSplit(count_, oldIndex, old.start, cut->first - 1, index, cut->first, last, index - count_ + 1,
                          [&done] { return done.MaySaveState(); })) {
      // Gives the held end back, so the old worker keeps its whole range.
      old.worker->RangeEnd().Release();
      saveFailed_ = true;
      g_DownloadLog.Write("***Unable to write the resume state %s: %s; no range is shared from now on",
                          statePath_.c_str(), state.LastFailure().reason.c_str());
      return Attempt::None;
    }
  }
  // Shrinks to the bytes before the cut, which Done and CompletePrefix then use.
  old.assigned = static_cast<uint64_t>(cut->first - old.start);
  old.worker->RangeEnd().Commit();

  piece = done.MakePiece(index);
  // Handed straight to the taker, so it is never queued in waiting_.
  pieces_.push_back(Piece{cut->first, static_cast<uint64_t>(last - cut->first + 1), false, piece});
  g_DownloadLog.Write("#####Bytes %lld-%lld of range %u are shared out as piece %u",
                      static_cast<long long>(cut->first), static_cast<long long>(last), oldIndex, index);
  return Attempt::Cut;
}
