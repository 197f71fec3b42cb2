// share-sim: the shared-work rule on a simulated clock, with steady rates per connection.
//
//   share-sim [--trace] [--by-range] <MiB> <rate MiB/s> ...   one download, a connection per rate
//   share-sim --sweep <downloads> [--seed N]                  random sizes and four random rates
//
// Each connection keeps its rate on every request, as on a real network where a fast route stays
// fast; with --by-range the first rate goes to the request from byte 0 and the second to every
// other, as the loopback nginx of bench/peers.py's skewed case gives them. Bytes flow a
// set-up after a request is sent. A range's rate is known after two rate windows of bytes, a
// finished transfer's likewise (one too short for that shows its bytes over its time from asking);
// a worker with nothing to do looks again at every transfer's end and
// every look interval, as the work sharer does. Prints when the last byte is in against the ideal:
// the file over the sum of the rates, plus one set-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "engine/work_sharer.h"
#include "engine/work_share_plan.h"
#include "http/range_end.h"

namespace {

constexpr double kMiB = 1 << 20;
constexpr double kStep = 0.0005;     // seconds
constexpr double kSetup = 0.02;      // seconds from asking to the first byte
constexpr double kRateKnown = 0.5;   // seconds of bytes before a rate is read: two windows
constexpr double kGiveUp = 1000;     // seconds

struct Transfer {
  bool running = false;
  double next = 0;     // first byte not yet in
  int64_t last = -1;   // inclusive
  double flowing = 0;  // when its bytes begin
  double first = 0;    // its first byte
};

struct Outcome {
  double end = 0;
  double ideal = 0;
  int cuts = 0;
};

Outcome Simulate(double bytes, const std::vector<double>& rates, bool byRange, bool trace) {
  // The rate of a request: its connection's, or with `byRange` (the loopback nginx of the skewed
  // case) the first rate for the request from byte 0 and the second for every other.
  const auto rateOf = [&](size_t worker, const auto& tr) {
    if (!byRange) return rates[worker];
    return tr.first == 0 ? rates[0] : rates[1];
  };
  const size_t n = rates.size();
  const double look = std::chrono::duration<double>(CWorkSharer::kLookInterval).count();
  std::vector<Transfer> transfers(n);
  std::vector<std::optional<double>> finishedRate(n);
  std::vector<std::optional<double>> firstRate(n);  // what the connection's first transfer showed
  std::vector<std::optional<double>> shownRate(n);  // what the last finished transfer showed
  std::vector<std::optional<double>> lookAt(n);  // set while the worker waits for a cut
  const int64_t size = static_cast<int64_t>(bytes);
  for (size_t i = 0; i < n; ++i) {
    const int64_t first = size / static_cast<int64_t>(n) * static_cast<int64_t>(i);
    const int64_t last = i + 1 == n ? size - 1 : size / static_cast<int64_t>(n) * static_cast<int64_t>(i + 1) - 1;
    transfers[i] = Transfer{true, static_cast<double>(first), last, kSetup, static_cast<double>(first)};
  }
  Outcome outcome;
  double sum = 0;
  for (double r : rates) sum += r;
  outcome.ideal = bytes / sum + kSetup;
  double t = 0;
  for (; t < kGiveUp; t += kStep) {
    bool ended = false;
    bool running = false;
    for (size_t i = 0; i < n; ++i) {
      Transfer& tr = transfers[i];
      if (!tr.running) continue;
      if (t >= tr.flowing) tr.next = std::min(tr.next + rateOf(i, tr) * kStep, static_cast<double>(tr.last + 1));
      if (tr.next < static_cast<double>(tr.last + 1)) {
        running = true;
        continue;
      }
      tr.running = false;
      finishedRate[i] = t - tr.flowing > kRateKnown ? std::optional<double>(rateOf(i, tr)) : std::nullopt;
      // The steady rate compares a later transfer with the first: the first is kept once a second
      // has finished.
      if (!firstRate[i]) firstRate[i] = shownRate[i];
      // What the connection showed on its request: the measured rate, or over a span too short to
      // measure, its bytes over the whole span from asking.
      shownRate[i] = finishedRate[i] ? finishedRate[i]
                                     : (static_cast<double>(tr.last + 1) - tr.first) / (t - tr.flowing + kSetup);
      lookAt[i] = t;
      ended = true;
      if (trace) std::printf("%.3f s  worker %zu done\n", t, i);
    }
    if (ended)
      for (auto& at : lookAt)
        if (at) at = t;
    for (size_t i = 0; i < n; ++i) {
      if (!lookAt[i] || t < *lookAt[i]) continue;
      std::vector<ShareCandidate> candidates;
      std::vector<size_t> owners;
      bool mayBecomeWorthIt = false;
      for (size_t j = 0; j < n; ++j) {
        const Transfer& tr = transfers[j];
        if (!tr.running) continue;
        const int64_t next = static_cast<int64_t>(tr.next);
        const std::optional<double> rate = t - tr.flowing >= kRateKnown ? std::optional<double>(rateOf(j, tr)) : std::nullopt;
        candidates.push_back(ShareCandidate{next, tr.last, rate});
        owners.push_back(j);
        if (tr.last - next + 1 >= kShareMinBytes) mayBecomeWorthIt = true;
      }
      const std::optional<ShareCut> cut = PlanShare(candidates, ShareTaker{finishedRate[i], kSetup, CRangeEnd::SteadyOf(firstRate[i], shownRate[i])});
      if (cut) {
        Transfer& old = transfers[owners[cut->index]];
        if (trace)
          std::printf("%.3f s  worker %zu takes %.2f MiB from worker %zu\n", t, i,
                      static_cast<double>(old.last - cut->first + 1) / kMiB, owners[cut->index]);
        transfers[i] = Transfer{true, static_cast<double>(cut->first), old.last, t + kSetup, static_cast<double>(cut->first)};
        old.last = cut->first - 1;
        lookAt[i].reset();
        running = true;
        ++outcome.cuts;
      } else if (mayBecomeWorthIt) {
        lookAt[i] = t + look;
      } else {
        lookAt[i].reset();
      }
    }
    if (!running) break;
  }
  outcome.end = t;
  return outcome;
}

int Usage() {
  std::fprintf(stderr,
               "usage: share-sim [--trace] [--by-range] <MiB> <rate MiB/s>...\n"
               "       share-sim --sweep <downloads> [--seed N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--sweep") == 0) {
    const int downloads = std::atoi(argv[2]);
    unsigned seed = 7;
    if (argc == 5 && std::strcmp(argv[3], "--seed") == 0) seed = static_cast<unsigned>(std::atoi(argv[4]));
    else if (argc != 3) return Usage();
    std::mt19937 random(seed);
    const double sizes[] = {32, 64, 256};
    std::uniform_real_distribution<double> slow(0.5, 3), fast(3, 15);
    double total = 0;
    double worst = 0;
    for (int k = 0; k < downloads; ++k) {
      const double mib = sizes[random() % 3];
      std::vector<double> rates;
      for (int c = 0; c < 4; ++c) rates.push_back((random() % 2 ? fast(random) : slow(random)) * kMiB);
      const Outcome o = Simulate(mib * kMiB, rates, false, false);
      const double ratio = o.end / o.ideal;
      total += ratio;
      worst = std::max(worst, ratio);
      std::printf("%4.0f MiB at %5.2f %5.2f %5.2f %5.2f MiB/s: %7.3f s, %.3f of the ideal, %d cuts\n", mib,
                  rates[0] / kMiB, rates[1] / kMiB, rates[2] / kMiB, rates[3] / kMiB, o.end, ratio, o.cuts);
    }
    std::printf("mean %.3f of the ideal, worst %.3f, over %d downloads\n", total / downloads, worst, downloads);
    return 0;
  }
  int arg = 1;
  const bool trace = arg < argc && std::strcmp(argv[arg], "--trace") == 0;
  if (trace) ++arg;
  const bool byRange = arg < argc && std::strcmp(argv[arg], "--by-range") == 0;
  if (byRange) ++arg;
  if (argc - arg < 2) return Usage();
  const double mib = std::atof(argv[arg++]);
  std::vector<double> rates;
  for (; arg < argc; ++arg) rates.push_back(std::atof(argv[arg]) * kMiB);
  for (double r : rates)
    if (!(r > 0) || !(mib > 0)) return Usage();
  const Outcome o = Simulate(mib * kMiB, rates, byRange, trace);
  std::printf("last byte at %.3f s, ideal %.3f s (%.3f of it), %d cuts\n", o.end, o.ideal, o.end / o.ideal, o.cuts);
  return 0;
}
