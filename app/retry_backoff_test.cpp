#include "app/retry_backoff.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

TEST(RetryBackoff, FullJitterDoublesToTheCapAndOnlyMovedBytesReset) {
  double draw = 1.0;
  CRetryBackoff backoff([&] { return draw; });
  // With the draw at the top of the window the waits are the windows themselves.
  const std::vector<Ms> windows = {5s, 10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s};
  Ms now{1000};
  for (Ms window : windows) {
    EXPECT_EQ(backoff.SessionEnded(now, false), window);
    EXPECT_EQ(backoff.NextSessionAt(), now + window);
    now += window;
  }
  // Anywhere in the window: half way here.
  draw = 0.5;
  EXPECT_EQ(backoff.SessionEnded(now, false), 300s);
  // A probe answering changes nothing; a session that moved bytes starts over.
  EXPECT_EQ(backoff.SessionEnded(now, true), 2500ms);
  EXPECT_EQ(backoff.FailedSessions(), 0);
  EXPECT_EQ(backoff.SessionEnded(now, false), 2500ms);
  // A server's Retry-After wins over a shorter draw, up to an hour.
  draw = 0.0;
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(90s)), 90s);
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(7200s)), 3600s);
  draw = 1.0;
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(1s)), 40s);
}

TEST(RetryBackoff, AfterAnOutageTheClientsComeBackSpreadOverTheCap) {
  // One client: a quick probe for a blip, then a phase drawn once within the cap, however briefly
  // it has been failing, then the cap as its period.
  double draw = 0.25;
  CRetryBackoff backoff([&] { return draw; });
  Ms now{0};
  backoff.SessionEnded(now, false);
  EXPECT_EQ(backoff.ProbeFailed(now), CRetryBackoff::kProbePause);
  now += CRetryBackoff::kProbePause;
  EXPECT_EQ(backoff.ProbeFailed(now), 150s);
  EXPECT_EQ(backoff.NextSessionAt(), now + 150s);
  draw = 0.9;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(backoff.ProbeFailed(now), CRetryBackoff::kCap);
  // Failed probes widen the window of the session after them too: the seventh failure, 320 s.
  EXPECT_EQ(backoff.SessionEnded(now, false), 288s);
  // An answer ends the spell: the next failure may be a blip again.
  backoff.ServerAnswered();
  EXPECT_EQ(backoff.ProbeFailed(now), CRetryBackoff::kProbePause);

  // Two hundred clients began failing at times spread over the five minutes before the server came
  // back at 300 s, each with draws of its own. None waits longer than the cap after the return, and
  // no minute of it sees more than twice its even share of them: the youngest come back as spread
  // as the oldest.
  std::mt19937 engine(1);  // its output is fixed by the standard
  std::vector<int> perMinute(11, 0);
  for (int i = 0; i < 200; ++i) {
    CRetryBackoff client([&] { return static_cast<double>(engine()) / 4294967296.0; });
    client.SessionEnded(Ms(i * 1500), false);
    Ms t = client.NextSessionAt();
    while (t < 300s) t += client.ProbeFailed(t);
    ++perMinute[static_cast<size_t>((t - 300s) / 1min)];
  }
  EXPECT_EQ(perMinute[10], 0);
  for (size_t minute = 0; minute < 10; ++minute) EXPECT_LE(perMinute[minute], 40) << "minute " << minute;
}

}  // namespace
