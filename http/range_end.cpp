#include "http/range_end.h"

#include <algorithm>

namespace {

// A writer that meets a pending hold looks at its stop signal this often.
constexpr std::chrono::milliseconds kHoldPoll{50};

double PerSecond(int64_t bytes, std::chrono::steady_clock::duration span) {
  return static_cast<double>(bytes) / std::chrono::duration<double>(span).count();
}

}  // namespace

void CRangeEnd::Begin(int64_t next, int64_t last, Clock::time_point asked) {
  std::lock_guard lock(m_);
  asked_ = asked;
  firstClaimed_ = false;
  running_ = true;
  next_ = next;
  begunAt_ = next;
  last_ = last;
  held_.reset();
  begun_ = now_();
  first_.reset();
}

void CRangeEnd::Restart(int64_t next) {
  std::lock_guard lock(m_);
  // Going back is always safe: the bytes from `next` on are written again below the same end.
  next_ = std::min(next_, next);
}

void CRangeEnd::NoteProgress(Clock::time_point now) {
  if (!firstClaimed_) {
    firstClaimed_ = true;
    setup_ = std::chrono::duration<double>(now - asked_).count();
  }
  if (!first_ && now - begun_ >= kRateWindow) first_ = Mark{now, next_};
}

std::optional<double> CRangeEnd::RateAt(Clock::time_point now) const {
  // Nothing claimed since the first window: what came at once was all, the range stands still.
  if (!first_) {
    if (now - begun_ >= 2 * kRateWindow) return 0.0;
    return std::nullopt;
  }
  // Over everything since the first window: servers that pace a rate limit send in bursts, and a
  // short window reads a burst or a gap as the rate.
  if (now - first_->at < kRateWindow) return std::nullopt;
  return PerSecond(next_ - first_->claimed, now - first_->at);
}

size_t CRangeEnd::Claim(size_t want, const std::function<bool()>& stop) {
  std::unique_lock lock(m_);
  for (;;) {
    const int64_t limit = held_ ? std::min(*held_, last_) : last_;
    if (next_ <= limit) {
      const size_t granted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), limit - next_ + 1));
      next_ += static_cast<int64_t>(granted);
      NoteProgress(now_());
      return granted;
    }
    if (!held_) return 0;
    // The end is about to be lowered here or left where it was: which one decides whether this
    // writer is done.
    if (stop && stop()) return 0;
    holdDecided_.wait_for(lock, kHoldPoll);
  }
}

void CRangeEnd::Finish() {
  std::lock_guard lock(m_);
  running_ = false;
  const Clock::time_point now = now_();
  finishedRate_.reset();
  // As while it runs: a span shorter than the window says nothing (a burst just before the end
  // would read as any rate at all, and the finished worker would judge every range by it).
  if (first_ && now - first_->at >= kRateWindow) finishedRate_ = PerSecond(next_ - first_->claimed, now - first_->at);
  // The set-up counted, a transfer too short to measure reads no faster than its bytes came (unless
  // the server sent them in one burst).
  shownRate_ = finishedRate_;
  if (!shownRate_ && next_ > begunAt_ && now > asked_) shownRate_ = PerSecond(next_ - begunAt_, now - asked_);
}

bool CRangeEnd::Hold(int64_t last) {
  std::lock_guard lock(m_);
  if (!running_ || held_ || last >= last_ || last + 1 < next_) return false;
  held_ = last;
  return true;
}

void CRangeEnd::Commit() {
  {
    std::lock_guard lock(m_);
    if (!held_) return;
    last_ = std::min(last_, *held_);
    held_.reset();
  }
  holdDecided_.notify_all();
}

void CRangeEnd::Release() {
  {
    std::lock_guard lock(m_);
    held_.reset();
  }
  holdDecided_.notify_all();
}

CRangeEnd::Snapshot CRangeEnd::Look(Clock::time_point now) const {
  std::lock_guard lock(m_);
  Snapshot snapshot;
  snapshot.running = running_;
  snapshot.nextUnclaimed = next_;
  snapshot.last = held_ ? std::min(*held_, last_) : last_;
  snapshot.rate = RateAt(now);
  return snapshot;
}

std::optional<double> CRangeEnd::Setup() const {
  std::lock_guard lock(m_);
  return setup_;
}

std::optional<double> CRangeEnd::FinishedRate() const {
  std::lock_guard lock(m_);
  return finishedRate_;
}

std::optional<double> CRangeEnd::ShownRate() const {
  std::lock_guard lock(m_);
  return shownRate_;
}

void CRangeEnd::FollowOn(const CRangeEnd& earlier) {
  std::optional<double> first;
  {
    std::lock_guard lock(earlier.m_);
    first = earlier.firstShown_ ? earlier.firstShown_ : earlier.shownRate_;
  }
  std::lock_guard lock(m_);
  firstShown_ = first;
}

std::optional<double> CRangeEnd::SteadyRate() const {
  std::lock_guard lock(m_);
  return SteadyOf(firstShown_, shownRate_);
}

std::optional<double> CRangeEnd::SteadyOf(std::optional<double> first, std::optional<double> last) {
  // Within a quarter of each other the two are one rate that came again; a piece far slower than
  // the connection's first transfer shows that its rate came with what was asked (a server that
  // paces by the range), one far faster may be a burst.
  constexpr double kSameRate = 0.75;
  if (!first || !last) return std::nullopt;
  const double lower = std::min(*first, *last);
  if (lower < kSameRate * std::max(*first, *last)) return std::nullopt;
  return lower;
}
