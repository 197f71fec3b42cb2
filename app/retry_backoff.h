#pragma once

#include <chrono>
#include <functional>
#include <optional>

// When the next download session may start after the last one ended: exponential back-off with
// full jitter between failed sessions, reset only by a session that moved bytes, and a server's
// Retry-After honoured up to a bound. A successful probe alone never resets it. Time is passed in
// and randomness comes from outside, so a test or a simulation drives this same code on a clock of
// its own. Not thread-safe: one session driver at a time uses it.
class CRetryBackoff {
 public:
  using Ms = std::chrono::milliseconds;
  // Uniform in [0, 1).
  using Random = std::function<double()>;

  static constexpr Ms kBase{5000};
  static constexpr Ms kCap{600000};
  static constexpr Ms kRetryAfterCap{3600000};
  // The pause between connectivity probes against a server that has never answered this client.
  static constexpr Ms kProbePause{5000};

  // A random source seeded from the system's entropy.
  CRetryBackoff();
  explicit CRetryBackoff(Random random) : random_(std::move(random)) {}

  // Records a session that ended at `now`; returns the wait before the next one.
  Ms SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter = std::nullopt);
  // Records a connectivity probe that found the server unreachable at `now`; returns the wait before
  // the next probe. Each failed probe widens the window and draws the session's start again. A
  // server that has never answered this client may simply be out of reach (a refused connection
  // costs it nothing): the probes keep the fixed pause. One that answered before is in an outage:
  // the next probe is that drawn start, so the clients that waited it out come back spread over up
  // to the cap instead of all within one pause of its return.
  Ms ProbeFailed(Ms now);
  // Records that the server answered a probe.
  void ServerAnswered() { answered_ = true; }
  // The earliest start of the next session; 0 before any session ended.
  Ms NextSessionAt() const { return nextAt_; }
  // Failed sessions since the last one that moved bytes.
  int FailedSessions() const { return failures_; }
  // The upper bound of the next wait's jitter window after one more failure.
  Ms WindowAfter(int failures) const;

 private:
  Ms Draw(int failures);

  Random random_;
  int failures_ = 0;
  bool answered_ = false;  // a probe got through or a session moved bytes
  Ms nextAt_{0};
};
