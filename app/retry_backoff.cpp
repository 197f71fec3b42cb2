/*
 * Turns failure counts and passed-in times into waits and records each result in nextAt_. A failed
 * session or any failed probe raises failures_, which only a session that moved bytes clears. The
 * spell kept in failingSince_ and failedProbes_ ends on moved bytes, an offline probe or
 * ServerAnswered.
 */
#include "app/retry_backoff.h"

#include <algorithm>
#include <memory>
#include <random>

CRetryBackoff::CRetryBackoff() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

CRetryBackoff::Ms CRetryBackoff::WindowAfter(int failures) const {
  Ms window = kBase;
  // Doubling from kBase, 4 failures give 40 s; the loop stops at the cap and the min cuts 640 s to
  // 600 s.
  for (int i = 1; i < failures && window < kCap; ++i) window *= 2;
  return std::min(window, kCap);
}

CRetryBackoff::Ms CRetryBackoff::Uniform(Ms window) {
  // Full jitter: anywhere in the window, so clients that failed together do not return together.
  const double draw = std::clamp(random_(), 0.0, 1.0);
  return Ms{static_cast<Ms::rep>(draw * static_cast<double>(window.count()))};
}

CRetryBackoff::Ms CRetryBackoff::SessionEnded(Ms now, bool movedBytes, std::optional<Ms> retryAfter,
                                              std::optional<Ms> longest) {
  // A session that moved bytes shows the server is serving: start over from the smallest window.
  failures_ = movedBytes ? 0 : failures_ + 1;
  if (movedBytes) EndSpell();
  else if (!failingSince_) failingSince_ = now;
  // Uses at least one failure, so a session that moved bytes still draws from the 5 s window.
  Ms wait = Uniform(WindowAfter(std::max(failures_, 1)));
  if (retryAfter) wait = std::max(wait, std::min(*retryAfter, kRetryAfterCap));
  if (longest) wait = std::min(wait, *longest);
  nextAt_ = now + wait;
  return wait;
}

CRetryBackoff::Ms CRetryBackoff::ProbeFailed(Ms now, bool offline) {
  ++failures_;
  if (offline) {
    EndSpell();
    nextAt_ = now + kProbePause;
    return kProbePause;
  }
  ++failedProbes_;
  if (!failingSince_) failingSince_ = now;
  Ms wait = kProbePause;
  if (failedProbes_ > probes_.quickProbes) {
    const double failing = static_cast<double>((now - *failingSince_).count());
    const Ms stretched{static_cast<Ms::rep>(probes_.stretch * failing)};
    const Ms window = std::clamp(stretched, std::min(probes_.floor, kCap), kCap);
    const bool first = failedProbes_ == probes_.quickProbes + 1;
    // Only the first stretched pause draws a phase; later ones wait the whole window unless
    // drawEveryPause is set.
    wait = first || probes_.drawEveryPause ? Uniform(window) : window;
  }
  nextAt_ = now + wait;
  return wait;
}

void CRetryBackoff::EndSpell() {
  failingSince_.reset();
  failedProbes_ = 0;
}
