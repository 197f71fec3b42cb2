#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// The end of a ranged transfer, which another thread may lower while the transfer writes: when a
// worker has finished its own range it takes over the far part of a range still running.
//
// The writer claims every chunk before writing it (Claim), under the same lock that a split takes
// to hold the end (Hold); a hold below a byte already claimed is refused. So once a hold is in
// place no byte past it is ever written, and every byte claimed before lies below it. The splitter
// saves the new piece while the hold stands, then lowers the end to it (Commit) or lifts it
// (Release) when the save failed. A writer that reaches a pending hold waits for its outcome; the
// splitter leaves it a lead, so that this is rare and short.
class CRangeEnd {
 public:
  using Clock = std::chrono::steady_clock;
  // The rate is measured from the first claim this long after the transfer began, once that is
  // this long ago: servers often send a burst first (a rate limit's allowance), slow start the
  // opposite; neither says what the range will get from now on.
  static constexpr std::chrono::milliseconds kRateWindow{250};
  // Where the transfer's times come from: the steady clock, or a test's own.
  using Now = std::function<Clock::time_point()>;

  CRangeEnd() = default;
  explicit CRangeEnd(Now now) : now_(std::move(now)) {}

  // Writer, once the request's answer has come: bytes next..last (inclusive) are to come; the
  // request was sent at `asked`. Ends any earlier transfer's state; a hold must not be pending.
  void Begin(int64_t next, int64_t last, Clock::time_point asked = Clock::now());
  // Writer, reopening after a dropped connection: the next byte to write is `next` again (at most
  // the byte claimed so far). The end stays where it is.
  void Restart(int64_t next);
  // Writer: claims up to `want` bytes from the next unclaimed one and returns how many it may write;
  // 0 once the range is full. Waits while a pending hold stands just ahead, until its outcome or
  // until `stop` says so (then 0).
  size_t Claim(size_t want, const std::function<bool()>& stop = {});
  // Writer: the transfer is over (whatever the reason); later holds are refused.
  void Finish();

  // Splitter: holds the end at `last` (the new last byte, inclusive). False, changing nothing, when
  // the transfer is not running, a hold is pending, `last` is not below the current end, or a byte
  // past `last` has been claimed.
  bool Hold(int64_t last);
  // Splitter: the held byte becomes the range's last; the writer stops there.
  void Commit();
  // Splitter: the hold is lifted; the end is what it was.
  void Release();

  // The first byte not yet claimed, the last byte of the range (inclusive; a pending hold counts),
  // and whether a transfer is running.
  struct Snapshot {
    bool running = false;
    int64_t nextUnclaimed = 0;
    int64_t last = -1;
    std::optional<double> rate;  // bytes per second lately; none while too young to tell
  };
  Snapshot Look(Clock::time_point now = Clock::now()) const;
  // The rate of the last finished transfer, bytes per second, over its whole length but the first
  // window; none when it was too short to tell (its bytes came within a window, or within a window
  // after the first).
  std::optional<double> FinishedRate() const;
  // Seconds from asking to the first byte of the last transfer that got one; none before that.
  std::optional<double> Setup() const;
  // The rate the last finished transfer showed: its finished rate, or when it was too short to
  // tell, its bytes over the time from asking to its end; none when it brought nothing.
  std::optional<double> ShownRate() const;
  // Before the first transfer: `earlier` was the last one on the same connection.
  void FollowOn(const CRangeEnd& earlier);
  // The lower of the rates the connection's first transfer and the last finished one showed, when
  // both are known and within a quarter of each other: a rate that came again stays with the
  // connection.
  std::optional<double> SteadyRate() const;
  // The same judgement of two rates, a connection's first and its last.
  static std::optional<double> SteadyOf(std::optional<double> first, std::optional<double> last);

 private:
  struct Mark {
    Clock::time_point at;
    int64_t claimed = 0;
  };
  void NoteProgress(Clock::time_point now);  // with m_
  std::optional<double> RateAt(Clock::time_point now) const;  // with m_

  const Now now_ = [] { return Clock::now(); };
  mutable std::mutex m_;
  std::condition_variable holdDecided_;  // with m_
  bool running_ = false;                  // guarded by m_
  int64_t next_ = 0;                      // guarded by m_; first byte not claimed
  int64_t last_ = -1;                     // guarded by m_; inclusive
  std::optional<int64_t> held_;           // guarded by m_; a pending hold's last byte
  Clock::time_point begun_;               // guarded by m_
  std::optional<Mark> first_;             // guarded by m_; the first claim a window after the start
  std::optional<double> finishedRate_;    // guarded by m_
  int64_t begunAt_ = 0;                   // guarded by m_; the first byte the transfer was to bring
  std::optional<double> shownRate_;       // guarded by m_
  std::optional<double> firstShown_;      // guarded by m_; of the connection's first transfer
  Clock::time_point asked_;               // guarded by m_
  bool firstClaimed_ = false;             // guarded by m_; since Begin
  std::optional<double> setup_;           // guarded by m_
};
