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
  // The pause after each quick probe.
  static constexpr Ms kProbePause{5000};
  // How long a connectivity wait lasts before its next failed probe is followed by the session:
  // one pause of the widest window, so a wait that has spread out ends after one or two probes and
  // a server that stays down is reported within about an hour, not after 25 pauses of the cap.
  static constexpr Ms kLongestServerWait = kCap;

  // The pauses between connectivity probes while the server stays away. Each pause ends in the
  // next probe and a probe that gets through starts the session at once, so the pauses decide how
  // the clients that waited out an outage come back to the server. A client cannot tell a blip from
  // the start of a long outage, and the clients that began failing just before the server's return
  // are as many as those that began long before: for the backlog of an outage to come back spread
  // over the cap, even the youngest failures need windows as wide as the cap. Inside its window a
  // client's phase is drawn once, then it keeps the window as its period: a draw for every pause
  // would halve the mean pause and so double the rate at which clients come back.
  struct ProbePolicy {
    // Failed probes followed by the fixed kProbePause: a blip of a few seconds is over within them.
    int quickProbes = 1;
    // The window of each later pause: `stretch` times as long as this client has been failing, at
    // least `floor`, at most kCap (so nobody waits longer than kCap once the server is back).
    Ms floor{kCap};
    double stretch = 2.0;
    // Draw every later pause from its window (full jitter) instead of drawing only the phase.
    bool drawEveryPause = false;
  };

  // A random source seeded from the system's entropy.
  CRetryBackoff();
  explicit CRetryBackoff(Random random) : CRetryBackoff(std::move(random), ProbePolicy{}) {}
  CRetryBackoff(Random random, ProbePolicy probes) : random_(std::move(random)), probes_(probes) {}

  // Records a session that ended at `now`; returns the wait before the next one, at most `longest`
  // when given (a failure of this machine's own, which waits for its cure elsewhere).
  Ms SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter = std::nullopt,
                  std::optional<Ms> longest = std::nullopt);
  // Records a connectivity probe that found the server unreachable at `now`; returns the wait
  // before the next probe, which is also the earliest start of the next session. `offline`: this
  // machine reached no network at all. Its probes then cost no server anything, and when its
  // network comes back its return is its own, not part of an outage's backlog: the probes keep
  // the fixed pause and the spell of failing against the server has not begun.
  Ms ProbeFailed(Ms now, bool offline = false);
  // Records that the server answered a probe: the next failure starts a new spell of failing.
  void ServerAnswered() { EndSpell(); }
  // The earliest start of the next session; 0 before any session ended.
  Ms NextSessionAt() const { return nextAt_; }
  // Failed sessions and probes since the last session that moved bytes.
  int FailedSessions() const { return failures_; }
  // The upper bound of the next wait's jitter window after one more failure.
  Ms WindowAfter(int failures) const;

 private:
  Ms Uniform(Ms window);
  void EndSpell();

  Random random_;
  ProbePolicy probes_;
  int failures_ = 0;
  int failedProbes_ = 0;            // since the server last answered
  std::optional<Ms> failingSince_;  // the first failure since the server last answered
  Ms nextAt_{0};
};
