// outage-sim [--clients N] [--spread SECONDS] [--outage-start SECONDS] [--outage SECONDS]
//            [--transfer SECONDS] [--seed N] [--rates FILE]
//            [--quick-probes N] [--floor SECONDS] [--stretch X] [--draw-every-pause 0|1]
//
// Many clients through a server outage, on a simulated clock. Every client runs the program's own
// retry policy (CRetryBackoff between sessions and probes, CRequestBudget for every request) in the
// order the session driver and the window's retry handler use it: the first session at once, then
// after a failure the back-off, connectivity probes (at most 25) while the server is unreachable,
// spaced as the back-off says, and at most three retries while it stays so. A session is a check
// and four ranged requests; it moves bytes for --transfer seconds. While the server is down it
// refuses connections: such attempts cost it nothing and are counted apart. The probe options
// replace the program's probe policy (CRetryBackoff::ProbePolicy) to weigh other ones.
//
// Writes the requests the server answered per second to --rates (TSV: second, all requests, session
// requests, requests of clients that started during the outage) and a summary to stdout: the steady
// rate before the outage, the busiest 10 s and 60 s windows before it (what chance alone gives) and
// after it, and how long the clients the outage held up waited once the server was back.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "app/retry_backoff.h"
#include "http/request_budget.h"

namespace {

using Ms = std::chrono::milliseconds;

constexpr int kMaxProbes = 25;
constexpr int kRetryLimit = 3;
constexpr int kRequestsPerSession = 5;  // the check and four ranges

struct Settings {
  int clients = 10000;
  double spread = 3600;
  double outageStart = 1650;
  double outage = 300;
  double transfer = 60;
  unsigned seed = 1;
  std::string ratesPath = "outage-rates.tsv";
  CRetryBackoff::ProbePolicy probes;
};

Ms g_now{0};  // the simulated clock

struct Client {
  Client(std::mt19937_64& seeder, CRetryBackoff::ProbePolicy probes)
      : random(std::make_shared<std::mt19937_64>(seeder())),
        backoff([r = random] { return std::uniform_real_distribution<double>(0.0, 1.0)(*r); }, probes),
        budget([] { return g_now; }, [](Ms) { std::abort(); }) {}
  std::shared_ptr<std::mt19937_64> random;
  CRetryBackoff backoff;
  CRequestBudget budget;
  int attempts = 0;  // the window's attempt counter
  int probes = 0;
  Ms waitEnds{0};  // when the driver stops probing and tries the session anyway
  bool waitingThroughOutage = false;
  bool done = false;
  bool gaveUp = false;
  bool startedInOutage = false;  // the server never answered it before it came back
  bool hit = false;              // a session or probe of it failed during the outage
  Ms startedAt{0};
};

enum class Step { Attempt, Probe, Session };

struct Event {
  Ms at;
  int client;
  Step step;
  bool operator>(const Event& other) const { return at > other.at; }
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "outage-sim: %s needs a value\n", flag.c_str());
      return 2;
    }
    const char* value = argv[i + 1];
    if (flag == "--clients") s.clients = std::atoi(value);
    else if (flag == "--spread") s.spread = std::atof(value);
    else if (flag == "--outage-start") s.outageStart = std::atof(value);
    else if (flag == "--outage") s.outage = std::atof(value);
    else if (flag == "--transfer") s.transfer = std::atof(value);
    else if (flag == "--seed") s.seed = static_cast<unsigned>(std::atoi(value));
    else if (flag == "--rates") s.ratesPath = value;
    else if (flag == "--quick-probes") s.probes.quickProbes = std::atoi(value);
    else if (flag == "--floor") s.probes.floor = Ms{static_cast<int64_t>(std::atof(value) * 1000)};
    else if (flag == "--stretch") s.probes.stretch = std::atof(value);
    else if (flag == "--draw-every-pause") s.probes.drawEveryPause = std::atoi(value) != 0;
    else {
      std::fprintf(stderr, "outage-sim: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  const Ms downFrom{static_cast<int64_t>(s.outageStart * 1000)};
  const Ms downUntil{static_cast<int64_t>((s.outageStart + s.outage) * 1000)};
  const Ms transfer{static_cast<int64_t>(s.transfer * 1000)};
  auto up = [&](Ms t) { return t < downFrom || t >= downUntil; };

  std::mt19937_64 seeder(s.seed);
  std::vector<std::unique_ptr<Client>> clients;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
  std::uniform_real_distribution<double> startAt(0.0, s.spread * 1000);
  for (int i = 0; i < s.clients; ++i) {
    clients.push_back(std::make_unique<Client>(seeder, s.probes));
    const Ms start{static_cast<int64_t>(startAt(seeder))};
    clients.back()->startedAt = start;
    clients.back()->startedInOutage = start >= downFrom && start < downUntil;
    events.push({start, i, Step::Session});
  }

  std::vector<uint64_t> served;  // per second
  std::vector<uint64_t> probesServed;  // per second, the probes among them
  uint64_t refused = 0, refusedProbes = 0;
  std::vector<uint64_t> servedOfLate;  // per second, for clients that started during the outage
  auto count = [&](Ms t, const Client& c) {
    const size_t second = static_cast<size_t>(t.count() / 1000);
    if (served.size() <= second) served.resize(second + 1, 0);
    ++served[second];
    if (servedOfLate.size() <= second) servedOfLate.resize(second + 1, 0);
    if (c.startedInOutage) ++servedOfLate[second];
  };
  Ms longestWaitAfterReturn{0};
  std::vector<double> waitsAfterReturn, completionTimes;  // seconds, for the clients the outage hit
  int heldUpLate = 0;  // of them, those that started during it
  int completed = 0, gaveUp = 0;

  auto failed = [&](int id, Ms t, bool movedBytes) {
    Client& c = *clients[id];
    c.backoff.SessionEnded(t, movedBytes);
    if (t >= downFrom && t < downUntil) c.waitingThroughOutage = true;
    if (c.attempts >= kRetryLimit) {
      c.gaveUp = true;
      ++gaveUp;
      return;
    }
    ++c.attempts;
    events.push({t, id, Step::Attempt});
  };

  while (!events.empty()) {
    const Event e = events.top();
    events.pop();
    g_now = e.at;
    Client& c = *clients[e.client];
    switch (e.step) {
      case Step::Attempt:
        if (c.backoff.NextSessionAt() > g_now) {
          events.push({c.backoff.NextSessionAt(), e.client, Step::Attempt});
          break;
        }
        c.probes = 0;
        c.waitEnds = g_now + CRetryBackoff::kLongestServerWait;
        events.push({g_now, e.client, c.attempts > 0 ? Step::Probe : Step::Session});
        break;
      case Step::Probe: {
        const Ms room = c.budget.RoomAt(g_now);
        if (room > g_now) {
          events.push({room, e.client, Step::Probe});
          break;
        }
        if (up(g_now)) {
          c.budget.Record(g_now);
          c.backoff.ServerAnswered();
          count(g_now, c);
          const size_t second = static_cast<size_t>(g_now.count() / 1000);
          if (probesServed.size() <= second) probesServed.resize(second + 1, 0);
          ++probesServed[second];
          c.attempts = 0;
          const Ms start = c.probes == 0 ? g_now : std::max(g_now, c.backoff.NextSessionAt());
          events.push({start, e.client, Step::Session});
          break;
        }
        ++refused;
        ++refusedProbes;
        const Ms pause = c.backoff.ProbeFailed(g_now);
        ++c.probes;
        // The driver tries the session at once when the wait has lasted as long as a wait may;
        // otherwise it sleeps after each failed probe and tries the session anyway after the last.
        if (g_now >= c.waitEnds) events.push({g_now, e.client, Step::Session});
        else events.push({g_now + pause, e.client, c.probes >= kMaxProbes ? Step::Session : Step::Probe});
        break;
      }
      case Step::Session: {
        // The check first; while the server is down it is refused and the session ends there.
        Ms t = g_now;
        bool refusedAtCheck = false;
        for (int r = 0; r < kRequestsPerSession; ++r) {
          t = c.budget.RoomAt(t);
          c.budget.Record(t);
          if (!up(t)) {
            ++refused;
            refusedAtCheck = true;
            break;
          }
          count(t, c);
        }
        if (refusedAtCheck) {
          failed(e.client, t, false);
          break;
        }
        if (c.waitingThroughOutage && t >= downUntil) {
          longestWaitAfterReturn = std::max(longestWaitAfterReturn, t - downUntil);
          waitsAfterReturn.push_back(static_cast<double>((t - downUntil).count()) / 1000.0);
          c.waitingThroughOutage = false;
          c.hit = true;
          heldUpLate += c.startedInOutage;
        }
        const Ms end = t + transfer;
        if (downUntil > downFrom && t < downFrom && end > downFrom) {
          failed(e.client, downFrom, true);  // cut off when the server went down
          break;
        }
        c.done = true;
        ++completed;
        if (c.hit) completionTimes.push_back(static_cast<double>((end - c.startedAt).count()) / 1000.0);
        break;
      }
    }
  }

  probesServed.resize(served.size(), 0);
  std::ofstream rates(s.ratesPath);
  servedOfLate.resize(served.size(), 0);
  for (size_t i = 0; i < served.size(); ++i)
    rates << i << '\t' << served[i] << '\t' << served[i] - probesServed[i] << '\t' << servedOfLate[i] << '\n';

  // Rates over sliding windows: the mean of the steady stretch before the outage, the busiest window
  // of that stretch (what chance alone gives) and the busiest after the server is back.
  std::vector<uint64_t> sessionsServed(served.size()), servedOfEarly(served.size());
  for (size_t i = 0; i < served.size(); ++i) {
    sessionsServed[i] = served[i] - probesServed[i];
    servedOfEarly[i] = served[i] - servedOfLate[i];
  }
  const size_t warm = static_cast<size_t>(s.spread * 0.15);
  const size_t before = static_cast<size_t>(s.outageStart);
  const size_t back = static_cast<size_t>(s.outageStart + s.outage);
  auto windowRate = [&](const std::vector<uint64_t>& perSecond, size_t from, size_t width) {
    uint64_t sum = 0;
    for (size_t i = from; i < from + width && i < perSecond.size(); ++i) sum += perSecond[i];
    return static_cast<double>(sum) / static_cast<double>(width);
  };
  struct Busiest {
    double rate = 0;
    size_t at = 0;
  };
  auto busiest = [&](const std::vector<uint64_t>& perSecond, size_t from, size_t to, size_t width) {
    Busiest b;
    for (size_t t = from; t + width <= to || (to == served.size() && t < to); ++t) {
      const double r = windowRate(perSecond, t, width);
      if (r > b.rate) b = {r, t};
    }
    return b;
  };
  double steady = 0;
  int windows = 0;
  for (size_t t = warm; t + 10 <= before; t += 10, ++windows) steady += windowRate(served, t, 10);
  steady = windows ? steady / windows : 0;
  auto times = [&](double rate) { return steady > 0 ? rate / steady : 0.0; };
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };

  std::printf("probe policy: %d quick probes %.0f s apart, then windows of %.1f x the time failing, %.0f..%.0f s, "
              "%s\n",
              s.probes.quickProbes, static_cast<double>(CRetryBackoff::kProbePause.count()) / 1000.0,
              s.probes.stretch, static_cast<double>(s.probes.floor.count()) / 1000.0,
              static_cast<double>(CRetryBackoff::kCap.count()) / 1000.0,
              s.probes.drawEveryPause ? "every pause drawn" : "the phase drawn once");
  std::printf("clients %d, completed %d, gave up (failure notice) %d\n", s.clients, completed, gaveUp);
  std::printf("outage %.0f s from %.0f s; attempts refused while down %llu (probes %llu, %.1f per second)\n",
              s.outage, s.outageStart, static_cast<unsigned long long>(refused),
              static_cast<unsigned long long>(refusedProbes),
              s.outage > 0 ? static_cast<double>(refusedProbes) / s.outage : 0.0);
  std::printf("steady rate (%zu..%zu s): %.1f requests/s\n", warm, before, steady);
  for (size_t width : {size_t{10}, size_t{60}}) {
    const Busiest calm = busiest(served, warm, before, width);
    const Busiest after = busiest(served, back, served.size(), width);
    std::printf("busiest %zu s window: before the outage %.1f requests/s = %.2f x steady; "
                "after recovery %.1f requests/s = %.2f x steady (at %zu s)\n",
                width, calm.rate, times(calm.rate), after.rate, times(after.rate), after.at);
  }
  const Busiest sessions = busiest(sessionsServed, back, served.size(), 10);
  const Busiest early = busiest(servedOfEarly, back, served.size(), 10);
  const Busiest late = busiest(servedOfLate, back, served.size(), 10);
  std::printf("busiest 10 s window after recovery, session requests alone (probes left out): %.1f = %.2f x steady\n",
              sessions.rate, times(sessions.rate));
  std::printf("busiest 10 s window after recovery, clients that started before the outage: %.1f = %.2f x steady; "
              "clients that started during it: %.1f\n",
              early.rate, times(early.rate), late.rate);
  std::printf("clients the outage held up %zu (%d started during it): wait after the server was back median %.1f s, longest %.1f s (cap %.0f s); "
              "start to finish median %.1f s\n",
              waitsAfterReturn.size(), heldUpLate, median(waitsAfterReturn),
              static_cast<double>(longestWaitAfterReturn.count()) / 1000.0,
              static_cast<double>(CRetryBackoff::kCap.count()) / 1000.0, median(completionTimes));
  return 0;
}
