#include "http/range_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/scoped_thread.h"
#include "tests/wait_until.h"

namespace {

TEST(RangeEnd, ClaimsStopAtTheEndAndAHoldBelowAClaimIsRefused) {
  CRangeEnd end;
  EXPECT_FALSE(end.Hold(5)) << "no transfer runs";
  end.Begin(10, 19);
  EXPECT_EQ(end.Claim(4), 4u);  // 10..13
  EXPECT_FALSE(end.Hold(12)) << "byte 13 is claimed";
  EXPECT_FALSE(end.Hold(19)) << "not below the end";
  ASSERT_TRUE(end.Hold(13));
  EXPECT_FALSE(end.Hold(13)) << "one hold at a time";
  EXPECT_EQ(end.Look().last, 13);
  end.Release();
  EXPECT_EQ(end.Look().last, 19);
  EXPECT_EQ(end.Claim(100), 6u);  // 14..19
  EXPECT_EQ(end.Claim(100), 0u);

  end.Begin(0, 99);
  ASSERT_EQ(end.Claim(30), 30u);
  ASSERT_TRUE(end.Hold(49));
  end.Commit();
  EXPECT_EQ(end.Claim(100), 20u);
  EXPECT_EQ(end.Claim(100), 0u);
  end.Restart(40);
  EXPECT_EQ(end.Claim(100), 10u) << "a reopened transfer writes again up to the lowered end";
  end.Finish();
  EXPECT_FALSE(end.Look().running);
  EXPECT_FALSE(end.Hold(45));
}

// A clock the test moves by hand.
struct TestClock {
  CRangeEnd::Clock::time_point now = CRangeEnd::Clock::time_point() + std::chrono::hours(1);
  CRangeEnd::Now Now() {
    return [this] { return now; };
  }
};

// A transfer's rate is measured from its first claim a window after the start; a transfer whose
// bytes after that came all at once at its end has no rate to give.
TEST(RangeEnd, AFinishedRateNeedsAWindowOfBytesAfterTheFirst) {
  constexpr int64_t MiB = 1 << 20;
  constexpr auto kPastTheWindow = CRangeEnd::kRateWindow + std::chrono::milliseconds(50);
  TestClock clock;
  CRangeEnd end(clock.Now());
  end.Begin(0, 10 * MiB, clock.now);
  ASSERT_EQ(end.Claim(2 * MiB), static_cast<size_t>(2 * MiB));
  clock.now += kPastTheWindow;
  ASSERT_EQ(end.Claim(MiB), static_cast<size_t>(MiB));
  end.Finish();
  EXPECT_FALSE(end.FinishedRate()) << "a burst at the end";

  end.Begin(0, 10 * MiB, clock.now);
  ASSERT_EQ(end.Claim(2 * MiB), static_cast<size_t>(2 * MiB));
  clock.now += kPastTheWindow;
  ASSERT_EQ(end.Claim(MiB), static_cast<size_t>(MiB));
  clock.now += kPastTheWindow;
  ASSERT_EQ(end.Claim(MiB), static_cast<size_t>(MiB));
  end.Finish();
  ASSERT_TRUE(end.FinishedRate());
  EXPECT_GT(*end.FinishedRate(), 0);
  // The last claim's mebibyte over the window between the claims, the first claims' bytes left out.
  EXPECT_DOUBLE_EQ(*end.FinishedRate(), MiB / std::chrono::duration<double>(kPastTheWindow).count());
}

// The set-up of a transfer runs from its request to its first byte; a later transfer that gets
// no byte leaves the last one's.
TEST(RangeEnd, TheSetUpRunsFromTheRequestToTheFirstByte) {
  TestClock clock;
  CRangeEnd end(clock.Now());
  EXPECT_FALSE(end.Setup());
  // Asked 400 ms before the answer came, the first byte 100 ms after it.
  const CRangeEnd::Clock::time_point asked = clock.now;
  clock.now += std::chrono::milliseconds(400);
  end.Begin(0, 99, asked);
  clock.now += std::chrono::milliseconds(100);
  EXPECT_FALSE(end.Setup()) << "no byte yet";
  ASSERT_EQ(end.Claim(10), 10u);
  const double setup = end.Setup().value_or(0);
  EXPECT_DOUBLE_EQ(setup, 0.5);
  clock.now += std::chrono::milliseconds(400);
  ASSERT_EQ(end.Claim(10), 10u);
  EXPECT_EQ(end.Setup(), setup) << "later bytes change nothing";
  end.Finish();
  end.Begin(100, 199, clock.now);
  end.Finish();
  EXPECT_EQ(end.Setup(), setup);
}

// A transfer too short to measure shows its bytes over the time from asking to its end. A rate is
// steady once a later transfer on the connection showed about what its first did (within a
// quarter), the lower of the two; a piece far slower shows the first rate came with its range.
TEST(RangeEnd, ARateThatCameAgainOnTheConnectionIsSteady) {
  constexpr int64_t MiB = 1 << 20;
  TestClock clock;
  CRangeEnd range(clock.Now());
  range.Begin(0, 16 * MiB - 1, clock.now);
  for (int i = 0; i < 16; ++i) {
    clock.now += std::chrono::milliseconds(100);
    ASSERT_EQ(range.Claim(MiB), static_cast<size_t>(MiB));
  }
  range.Finish();
  ASSERT_TRUE(range.FinishedRate());
  EXPECT_EQ(range.ShownRate(), range.FinishedRate()) << "measured: the measure is what it showed";
  EXPECT_FALSE(range.SteadyRate()) << "one transfer says nothing of the next";

  // A piece on the same connection: `mib` MiB asked, 40 ms of set-up, then a MiB every `each` ms.
  const auto piece = [&](const CRangeEnd& earlier, int mib, int each) {
    auto next = std::make_unique<CRangeEnd>(clock.Now());
    next->FollowOn(earlier);
    const CRangeEnd::Clock::time_point asked = clock.now;
    clock.now += std::chrono::milliseconds(40);
    next->Begin(16 * MiB, 16 * MiB + mib * MiB - 1, asked);
    for (int i = 0; i < mib; ++i) {
      clock.now += std::chrono::milliseconds(each);
      EXPECT_EQ(next->Claim(MiB), static_cast<size_t>(MiB));
    }
    next->Finish();
    return next;
  };
  // 3 MiB in 250 ms: too short to measure, 12 MiB/s shown; the first showed 10.
  const auto fast = piece(range, 3, 70);
  EXPECT_FALSE(fast->FinishedRate());
  ASSERT_TRUE(fast->ShownRate());
  EXPECT_DOUBLE_EQ(*fast->ShownRate(), 3 * MiB / 0.25);
  EXPECT_EQ(fast->SteadyRate(), range.ShownRate()) << "the lower of 10 and 12 MiB/s";
  // The first transfer stays the reference down the connection's pieces.
  const auto again = piece(*fast, 2, 90);
  ASSERT_TRUE(again->ShownRate());
  EXPECT_EQ(again->SteadyRate(), again->ShownRate()) << "9.1 MiB/s against the first's 10";

  // 3 MiB in 1 s: 3 MiB/s after a first transfer of 10 is not the same rate.
  const auto slow = piece(range, 3, 320);
  ASSERT_TRUE(slow->ShownRate());
  EXPECT_FALSE(slow->SteadyRate());

  // A piece that brings nothing shows nothing, and so nothing is steady.
  CRangeEnd barren(clock.Now());
  barren.FollowOn(*fast);
  barren.Begin(19 * MiB, 20 * MiB - 1, clock.now);
  clock.now += std::chrono::seconds(1);
  barren.Finish();
  EXPECT_FALSE(barren.ShownRate());
  EXPECT_FALSE(barren.SteadyRate());
}

// A writer at a pending hold asks its stop signal each time it looks again, and only then: two asks
// show it waiting there rather than gone on.
TEST(RangeEnd, AWriterAtAPendingHoldWaitsForItsOutcome) {
  CRangeEnd end;
  end.Begin(0, 99);
  ASSERT_EQ(end.Claim(50), 50u);
  ASSERT_TRUE(end.Hold(49));
  std::atomic<size_t> granted{999};
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  const auto stopAsked = [&] {
    ++looks;
    return stop.load();
  };
  {
    zeftest::ScopedThread writer([&] { granted = end.Claim(10, stopAsked); }, [&] { stop = true; });
    ASSERT_TRUE(zeftest::WaitUntil([&] { return looks >= 2; }));
    EXPECT_EQ(granted.load(), 999u);
    end.Release();
    writer.Join();
  }
  EXPECT_EQ(granted.load(), 10u) << "the hold was lifted: the range goes on";

  ASSERT_TRUE(end.Hold(59)) << "bytes up to 59 are claimed";
  granted = 999;
  looks = 0;
  {
    zeftest::ScopedThread writer([&] { granted = end.Claim(10, stopAsked); }, [&] { stop = true; });
    ASSERT_TRUE(zeftest::WaitUntil([&] { return looks >= 2; }));
    EXPECT_EQ(granted.load(), 999u);
    end.Commit();
    writer.Join();
  }
  EXPECT_EQ(granted.load(), 0u) << "the end was lowered to the hold";

  // Asked to stop while it waits, the writer gives up with nothing.
  end.Begin(0, 99);
  ASSERT_EQ(end.Claim(50), 50u);
  ASSERT_TRUE(end.Hold(49));
  granted = 999;
  {
    zeftest::ScopedThread writer([&] { granted = end.Claim(10, stopAsked); }, [&] { stop = true; });
    stop = true;
    writer.Join();
  }
  EXPECT_EQ(granted.load(), 0u);
  stop = false;
}

// Workers fetch one range into a shared buffer, each byte counted where it is written; whoever is
// done takes over the rest of the range with the most left, the way the engine does: hold,
// save (here a yield), commit, then write the new piece. Every byte must be written exactly once.
TEST(RangeEnd, SplitsWhileWritingLoseAndDoubleNoByte) {
  constexpr int64_t kSize = 4 << 20;
  constexpr int kWorkers = 4;
  int totalSplits = 0;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::atomic<uint8_t>> written(kSize);
    std::mutex tableMutex;
    std::vector<std::shared_ptr<CRangeEnd>> ranges;  // guarded by tableMutex
    std::atomic<int> splits{0};

    auto fetch = [&](std::shared_ptr<CRangeEnd> range, int64_t first, std::mt19937& random) {
      int64_t at = first;
      for (;;) {
        const size_t n = range->Claim(1 + random() % 3000);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) written[at + static_cast<int64_t>(i)].fetch_add(1);
        at += static_cast<int64_t>(n);
        if (random() % 8 == 0) std::this_thread::yield();
      }
      range->Finish();
    };
    auto worker = [&](int64_t first, int64_t last, unsigned seed) {
      std::mt19937 random(seed);
      auto range = std::make_shared<CRangeEnd>();
      range->Begin(first, last);
      {
        std::lock_guard lock(tableMutex);
        ranges.push_back(range);
      }
      fetch(range, first, random);
      // How far past the claim the cut goes; doubled whenever the claim passed it first.
      int64_t reach = 1 + static_cast<int64_t>(random() % 32768);
      for (;;) {
        std::shared_ptr<CRangeEnd> piece;
        int64_t pieceFirst = 0;
        {
          std::lock_guard lock(tableMutex);
          std::shared_ptr<CRangeEnd> most;
          CRangeEnd::Snapshot best;
          for (const auto& r : ranges) {
            const CRangeEnd::Snapshot s = r->Look();
            if (s.running && s.last - s.nextUnclaimed > best.last - best.nextUnclaimed) {
              best = s;
              most = r;
            }
          }
          if (!most || best.last - best.nextUnclaimed < 2 * reach) break;
          // Cut close to where the writer is: the claim often passes the cut between the look
          // and the hold.
          pieceFirst = best.nextUnclaimed + reach;
          // The splitter weighs its choice a while; the claim may move past the cut meanwhile, and
          // then the hold is refused.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          if (!most->Hold(pieceFirst - 1)) {
            reach *= 2;
            continue;
          }
          std::this_thread::yield();  // the save of the new piece
          piece = std::make_shared<CRangeEnd>();
          piece->Begin(pieceFirst, best.last);
          ranges.push_back(piece);
          most->Commit();
          ++splits;
        }
        fetch(piece, pieceFirst, random);
      }
    };
    {
      std::vector<std::thread> threads;
      // Uneven ranges, so that the workers are done at different times.
      const int64_t bounds[kWorkers + 1] = {0, kSize / 10, kSize * 3 / 10, kSize * 6 / 10, kSize};
      for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back(worker, bounds[w], bounds[w + 1] - 1, static_cast<unsigned>(round * 10 + w));
      for (std::thread& t : threads) t.join();
    }
    int64_t wrong = 0;
    for (int64_t i = 0; i < kSize; ++i)
      if (written[i].load() != 1) ++wrong;
    EXPECT_EQ(wrong, 0) << "round " << round;
    totalSplits += splits.load();
  }
  // A machine may run the workers one after another; over all rounds some must have shared.
  EXPECT_GT(totalSplits, 0);
}

}  // namespace
