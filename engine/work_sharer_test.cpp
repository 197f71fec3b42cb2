#include "engine/work_sharer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/download_context.h"
#include "tests/scoped_thread.h"

namespace {

using namespace std::chrono_literals;
using Clock = CRangeEnd::Clock;

constexpr int64_t MiB = 1 << 20;

// Holds the transfer of a range open with a rate known and above zero, claimed from its first byte.
void RunWithKnownRate(CRangeEnd& end, int64_t first, int64_t last) {
  end.Begin(first, last);
  const Clock::time_point giveUp = Clock::now() + 30s;
  while (end.Look().rate.value_or(0) <= 0 && Clock::now() < giveUp) {
    end.Claim(static_cast<size_t>(MiB));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(end.Look().rate.value_or(0), 0) << "no rate after 30 s";
}

TEST(WorkSharer, AWaitingWorkerIsDoneAsSoonAsTheLastTransferEnds) {
  // Looks far apart: within the test's bounds only the transfer's end can release the worker.
  CWorkSharer sharer(10min);
  auto done = std::make_shared<CDownloadContext>();
  auto running = std::make_shared<CDownloadContext>();
  running->segmentIndex = 1;
  sharer.Plan({{0, 0, false, done}, {0, 0, false, running}}, 2, "", "installer");

  // The done worker's last request took a day to answer: no cut can gain that back, but the
  // running range has plenty left, so the worker waits in case it slows down.
  CRangeEnd& taker = done->http.RangeEnd();
  taker.Begin(0, 0, Clock::now() - 24h);
  ASSERT_EQ(taker.Claim(1), 1u);
  taker.Finish();
  CRangeEnd& end = running->http.RangeEnd();
  ASSERT_NO_FATAL_FAILURE(RunWithKnownRate(end, 64 * MiB, 128 * MiB - 1));

  std::mutex m;
  std::condition_variable answered;
  bool returned = false;
  std::shared_ptr<IPieceWorker> piece;
  std::atomic<bool> stop{false};
  zeftest::ScopedThread worker(
      [&] {
        std::shared_ptr<IPieceWorker> got = sharer.Take(*done, [&] { return stop.load(); });
        std::lock_guard lock(m);
        piece = std::move(got);
        returned = true;
        answered.notify_all();
      },
      [&] {
        stop = true;
        sharer.TransferEnded();
      });

  {
    std::unique_lock lock(m);
    EXPECT_FALSE(answered.wait_for(lock, 1s, [&] { return returned; })) << "gave up while a range runs";
  }
  end.Finish();
  sharer.TransferEnded();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(answered.wait_for(lock, 60s, [&] { return returned; }))
        << "still waiting a minute after the last transfer ended";
    EXPECT_EQ(piece, nullptr);
  }
  worker.Join();
}

// Pieces that wait for a worker go out in file order, whatever their indexes: a resumed state lists
// the pieces cut by shared work after those of a plan in file order, and the digest of the file
// follows its complete prefix.
TEST(WorkSharer, WaitingPiecesAreHandedOutInFileOrder) {
  CWorkSharer sharer;
  std::vector<CWorkSharer::Piece> pieces;
  for (const int64_t start : {0, 100, 400, 200, 300}) {
    auto piece = std::make_shared<CDownloadContext>();
    piece->segmentIndex = static_cast<uint32_t>(pieces.size());
    pieces.push_back(CWorkSharer::Piece{start, 100, false, piece});
  }
  pieces[3].complete = true;  // resumed whole: nobody fetches it
  const std::shared_ptr<IPieceWorker> done = pieces[0].worker;
  sharer.Plan(pieces, 2, "", "installer");
  for (const int64_t start : {300, 400}) {
    const auto piece = std::dynamic_pointer_cast<CDownloadContext>(sharer.Take(*done, [] { return false; }));
    ASSERT_TRUE(piece);
    EXPECT_EQ(sharer.At(piece->segmentIndex).start, start);
  }
}

// A cut is the table's own: the running range's row is lowered to the cut and its writer's end with
// it, and the new piece enters as a row of its own with the taker's new worker.
TEST(WorkSharer, ACutLowersTheRunningRowAndEntersTheNewPiece) {
  CWorkSharer sharer;
  auto done = std::make_shared<CDownloadContext>();
  auto running = std::make_shared<CDownloadContext>();
  running->segmentIndex = 1;
  constexpr int64_t kStart = 64 * MiB;
  constexpr int64_t kLast = 1024 * MiB - 1;
  sharer.Plan({{0, static_cast<uint64_t>(kStart), false, done},
               {kStart, static_cast<uint64_t>(kLast - kStart + 1), false, running}},
              2, "", "installer");
  CRangeEnd& taker = done->http.RangeEnd();
  taker.Begin(0, 0, Clock::now() - 10ms);
  ASSERT_EQ(taker.Claim(1), 1u);
  taker.Finish();
  CRangeEnd& end = running->http.RangeEnd();
  ASSERT_NO_FATAL_FAILURE(RunWithKnownRate(end, kStart, kLast));

  const auto piece = std::dynamic_pointer_cast<CDownloadContext>(sharer.Take(*done, [] { return false; }));
  ASSERT_TRUE(piece) << "nearly a GiB left and no cut";
  EXPECT_EQ(piece->segmentIndex, 2u);
  const CWorkSharer::Piece old = sharer.At(1);
  const CWorkSharer::Piece cut = sharer.At(2);
  EXPECT_EQ(cut.worker, piece);
  EXPECT_GT(cut.start, kStart);
  EXPECT_EQ(cut.Last(), kLast);
  EXPECT_EQ(old.start, kStart);
  EXPECT_EQ(old.Last(), cut.start - 1);
  EXPECT_EQ(end.Look().last, cut.start - 1) << "the writer was not stopped at the cut";
  const std::vector<CWorkSharer::PieceCount> counts = sharer.Counts();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[1].assigned + counts[2].assigned, static_cast<uint64_t>(kLast - kStart + 1));
  end.Finish();
}

// The table owns the pieces and the pieces know the sharer: once the owner lets go of all of them,
// without a reset (a download that simply ended), nothing may keep them, their sessions and their
// buffers alive.
TEST(WorkSharer, ThePiecesAndTheSharerGoWhenTheOwnerLetsGo) {
  auto sharer = std::make_shared<CWorkSharer>();
  auto first = std::make_shared<CDownloadContext>();
  auto second = std::make_shared<CDownloadContext>();
  second->segmentIndex = 1;
  first->sharer = sharer;
  second->sharer = sharer;
  sharer->Plan({{0, 0, false, first}, {0, 0, false, second}}, 2, "", "installer");
  const std::weak_ptr<CWorkSharer> sharerLeft = sharer;
  const std::weak_ptr<CDownloadContext> firstLeft = first;
  const std::weak_ptr<CDownloadContext> secondLeft = second;

  first.reset();
  second.reset();
  sharer.reset();
  EXPECT_TRUE(sharerLeft.expired());
  EXPECT_TRUE(firstLeft.expired());
  EXPECT_TRUE(secondLeft.expired());
}

}  // namespace
