#include "engine/work_share_plan.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t AlignUp(int64_t byte) { return (byte + kShareAlignment - 1) / kShareAlignment * kShareAlignment; }

int64_t Left(const ShareCandidate& c) { return std::max<int64_t>(0, c.last - c.nextUnclaimed + 1); }

// Ranges worth a new request from a taker fetching at `taker` bytes per second after `setup`.
bool WorthSharing(const ShareCandidate& c, double taker, double setup) {
  const int64_t left = Left(c);
  if (!c.rate || left < kShareMinBytes) return false;
  // A range that stands still is always worth taking over.
  if (*c.rate <= 0) return true;
  if (taker <= 0) return false;
  return static_cast<double>(left) / *c.rate > ShareThresholdSeconds(*c.rate, taker, setup);
}

}  // namespace

double ShareThresholdSeconds(double rate, double takerRate, double setupSeconds) {
  // Cut at the balance point, the range ends after the set-up (its own worker fetching meanwhile)
  // plus what is then left at both rates: (t - setup) * takerRate / (rate + takerRate) sooner than
  // the t seconds it has left alone.
  return setupSeconds + kShareMinGainSeconds * (rate + takerRate) / takerRate;
}

std::optional<ShareCut> PlanShare(const std::vector<ShareCandidate>& running, const ShareTaker& takerSeen) {
  double knownLeft = 0;
  double knownRate = 0;
  size_t rated = 0;
  for (const ShareCandidate& c : running) {
    if (!c.rate || Left(c) == 0) continue;
    knownLeft += static_cast<double>(Left(c));
    knownRate += *c.rate;
    ++rated;
  }
  if (rated == 0) return std::nullopt;
  // A new request is expected to get what the running ranges get, the taker's own last rate when
  // that was lower: a rate that came with one range (a faster route for it) may not come again.
  // One that came on two requests in a row did, and when it is well above the others' it is the
  // taker's own route. Nearer the others' it may be a pacing server's bursts read as a rate: the
  // mean serves then, and costs little.
  const double mean = knownRate / static_cast<double>(rated);
  double taker = takerSeen.rate && *takerSeen.rate > 0 ? std::min(*takerSeen.rate, mean) : mean;
  if (takerSeen.steadyRate && *takerSeen.steadyRate >= kShareFasterRoute * mean) taker = *takerSeen.steadyRate;
  const double setup = std::max(0.0, takerSeen.setupSeconds.value_or(kShareAssumedSetupSeconds));

  std::optional<size_t> chosen;
  for (size_t i = 0; i < running.size(); ++i) {
    const ShareCandidate& c = running[i];
    if (WorthSharing(c, taker, setup) && (!chosen || Left(c) > Left(running[*chosen]))) chosen = i;
  }
  if (!chosen) return std::nullopt;
  const ShareCandidate& c = running[*chosen];
  const int64_t left = Left(c);
  const double rate = *c.rate;
  // Everything left, at every rate together, ends at about the same moment: the old worker keeps
  // what it fetches until then.
  double keep = 0;
  if (rate > 0 && knownRate + taker > 0) keep = rate * knownLeft / (knownRate + taker);
  // The taker must be free again before another range stops being worth sharing, or that range
  // runs on alone at the end: its piece is no longer than it fetches until then, with a margin. A
  // range too close to that point for even the smallest piece in between is lost to this taker
  // either way: it must not hold back a cut that is worth making (the taker would give it up and
  // idle while both ranges run on alone).
  if (taker > 0) {
    std::optional<double> soonest;
    for (size_t i = 0; i < running.size(); ++i) {
      const ShareCandidate& d = running[i];
      if (i == *chosen || !WorthSharing(d, taker, setup) || *d.rate <= 0) continue;
      const double threshold =
          std::max(static_cast<double>(kShareMinBytes), *d.rate * ShareThresholdSeconds(*d.rate, taker, setup));
      const double seconds = (static_cast<double>(Left(d)) - threshold) / *d.rate;
      if (kShareComeBackMargin * taker * seconds < static_cast<double>(kShareMinPiece)) continue;
      soonest = soonest ? std::min(*soonest, seconds) : seconds;
    }
    if (soonest) keep = std::max(keep, static_cast<double>(left) - kShareComeBackMargin * taker * *soonest);
  }
  const double lead = std::max(static_cast<double>(kShareLeadBytes), rate * kShareLeadSeconds);
  keep = std::max(keep, lead);
  if (!std::isfinite(keep) || keep >= static_cast<double>(left)) return std::nullopt;
  const int64_t first = AlignUp(c.nextUnclaimed + static_cast<int64_t>(std::ceil(keep)));
  if (c.last - first + 1 < kShareMinPiece) return std::nullopt;
  return ShareCut{*chosen, first};
}
