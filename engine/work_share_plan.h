#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where a worker whose range is done takes over part of another: of the ranges worth a new request,
// the one with the most bytes left, cut so that both workers end about when the whole
// download does at the rates seen lately, or sooner when the taker must be back in time to share
// another range.
struct ShareCandidate {
  int64_t nextUnclaimed = 0;   // first byte its worker has not yet taken (counted, in flight or not)
  int64_t last = -1;           // last byte of the range, inclusive
  std::optional<double> rate;  // bytes per second lately; none while too young to tell
};

// The worker that would take the new piece, as its last request went.
struct ShareTaker {
  std::optional<double> rate;          // bytes per second; none: unknown
  std::optional<double> setupSeconds;  // from asking to the first byte; none: unknown
  // The lower rate of its last two requests on this connection when both are known: a rate that
  // came again stays with the connection (its route), not with one range.
  std::optional<double> steadyRate = std::nullopt;
};

struct ShareCut {
  size_t index = 0;   // of the candidate to cut
  int64_t first = 0;  // first byte of the new piece, which runs to the candidate's last
};

// A range is worth sharing when it has at least this much left and a cut would bring its end
// forward by at least this long: the taker's set-up first, then both workers at their rates.
constexpr int64_t kShareMinBytes = 1 << 20;
constexpr double kShareMinGainSeconds = 0.25;
// The set-up assumed for a taker that has not measured its own.
constexpr double kShareAssumedSetupSeconds = 0.2;
// Cuts fall on this boundary, so that two writers never share a block of the file.
constexpr int64_t kShareAlignment = 64 * 1024;
// The old worker keeps at least this far ahead of what it has taken (bytes, and seconds at its
// rate): the cut is saved before its end is lowered, and its writes must not reach the cut meanwhile.
constexpr int64_t kShareLeadBytes = 256 * 1024;
constexpr double kShareLeadSeconds = 0.25;
// A taker plans to be back this early (a share of the time) before another range stops being
// worth sharing.
constexpr double kShareComeBackMargin = 0.8;
// A taker's steady rate counts as its own from this many times the running ranges' mean on.
constexpr double kShareFasterRoute = 2.0;
// No new request for less than this.
constexpr int64_t kShareMinPiece = 256 * 1024;

// Seconds a range running at `rate` must have left for a taker fetching at `takerRate` after
// `setupSeconds` to bring its end forward by kShareMinGainSeconds. Both rates above zero.
double ShareThresholdSeconds(double rate, double takerRate, double setupSeconds);

// The cut for `taker` among the running ranges; none when no range is worth it now. A range whose
// rate is not known yet is left alone.
std::optional<ShareCut> PlanShare(const std::vector<ShareCandidate>& running, const ShareTaker& taker);
