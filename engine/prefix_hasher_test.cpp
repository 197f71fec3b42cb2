#include "engine/prefix_hasher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/wait_until.h"

namespace {

using platform::DigestKind;

std::vector<uint8_t> DigestOf(DigestKind kind, const std::vector<char>& bytes) {
  platform::StreamDigest digest(kind);
  digest.Update(bytes.data(), bytes.size());
  return digest.Finish();
}

// A file in memory whose complete prefix the test moves, counting the bytes read from it.
struct GrowingFile {
  std::mutex m;
  std::vector<char> bytes;           // guarded by m
  std::atomic<uint64_t> complete{0};
  uint64_t drops = 0;  // guarded by m
  std::atomic<uint64_t> bytesRead{0};
  std::atomic<uint64_t> readableUpTo{UINT64_MAX};  // reads past this fall short (a failing disk)

  explicit GrowingFile(size_t size) : bytes(size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  }
  CPrefixHasher::ReadAt Reader() {
    return [this](uint64_t offset, void* data, size_t size) -> size_t {
      std::lock_guard lock(m);
      const uint64_t end = std::min<uint64_t>({bytes.size(), offset + size, readableUpTo.load()});
      if (end <= offset) return 0;
      std::memcpy(data, bytes.data() + offset, end - offset);
      bytesRead += end - offset;
      return static_cast<size_t>(end - offset);
    };
  }
  CPrefixHasher::CompletePrefix Prefix() {
    return [this] {
      std::lock_guard lock(m);
      return CPrefixHasher::Prefix{complete.load(), drops};
    };
  }
};

TEST(PrefixHasher, HashesThePrefixAheadSoTheEndReadsOnlyTheRestOfTheDigestsStillWanted) {
  constexpr size_t kSize = 5 * 1024 * 1024 + 321;
  constexpr uint64_t kAhead = 4 * 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<DigestKind> finished;  // the digests asked for at the end, in that order
    bool blake2bUnneeded = false;      // BLAKE2b-512 turns out not to be needed while the rest is hashed
  };
  const Case cases[] = {
      {"both, the other way round", {DigestKind::Blake2b512, DigestKind::Sha256}},
      {"one dropped", {DigestKind::Sha256}},
      {"one found unneeded", {DigestKind::Sha256, DigestKind::Blake2b512}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingFile file(kSize);
    CPrefixHasher hasher({DigestKind::Sha256, DigestKind::Blake2b512}, file.Reader(), file.Prefix());
    file.complete = 3 * 1024 * 1024 + 5;
    ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == file.complete.load(); }));
    file.complete = kAhead;
    ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == file.complete.load(); }));
    EXPECT_EQ(file.bytesRead.load(), kAhead) << "each byte is read once while the download runs";

    file.bytesRead = 0;
    const auto digests = hasher.Finish(kSize, c.finished, {}, [&c](DigestKind kind) {
      return c.blake2bUnneeded && kind == DigestKind::Blake2b512;
    });
    ASSERT_TRUE(digests);
    EXPECT_EQ(hasher.HashedBeforeComplete(), kAhead);
    const size_t wanted = c.finished.size() - (c.blake2bUnneeded ? 1 : 0);
    EXPECT_EQ(file.bytesRead.load(), wanted * (kSize - kAhead))
        << "each digest still wanted reads only the rest; a dropped one reads nothing";
    ASSERT_EQ(digests->size(), c.finished.size());
    for (size_t i = 0; i < c.finished.size(); ++i) {
      const bool unneeded = c.blake2bUnneeded && c.finished[i] == DigestKind::Blake2b512;
      EXPECT_EQ((*digests)[i], unneeded ? std::vector<uint8_t>{} : DigestOf(c.finished[i], file.bytes));
    }
  }
}

// What was hashed before the whole file was complete is what the download's end did not wait for,
// even when the background thread hashed the rest before Finish came.
TEST(PrefixHasher, TellsHowMuchWasHashedBeforeTheWholeFileWasComplete) {
  constexpr size_t kSize = 2 * 1024 * 1024;
  GrowingFile file(kSize);
  CPrefixHasher hasher({DigestKind::Sha256}, file.Reader(), file.Prefix());
  file.complete = kSize / 4;
  ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == kSize / 4; }));
  file.complete = kSize;
  ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == kSize; }));
  ASSERT_TRUE(hasher.Finish(kSize, {}));
  EXPECT_EQ(hasher.HashedBeforeComplete(), kSize / 4);
}

TEST(PrefixHasher, APrefixThatShrinksStartsOverOnTheNewBytes) {
  constexpr size_t kSize = 2 * 1024 * 1024;
  GrowingFile file(kSize);
  CPrefixHasher hasher({DigestKind::Sha256}, file.Reader(), file.Prefix());
  file.complete = kSize / 2;
  ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == kSize / 2; }));
  // The bytes are dropped and fetched again, different this time (a server without a validator).
  {
    std::lock_guard lock(file.m);
    file.bytes[10] ^= 0x5a;
  }
  file.complete = 0;
  ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == 0; }));
  const auto digests = hasher.Finish(kSize, {});
  ASSERT_TRUE(digests);
  std::lock_guard lock(file.m);
  EXPECT_EQ((*digests)[0], DigestOf(DigestKind::Sha256, file.bytes));
}

// A range fetched again from its first byte whose count has climbed past the old one by the next
// look: only the number of drops tells that the hashed bytes are no longer those on the disk.
TEST(PrefixHasher, BytesDroppedAndRewrittenBetweenTwoLooksAreHashedAgain) {
  constexpr size_t kSize = 2 * 1024 * 1024;
  for (const bool lookedAgain : {true, false}) {
    SCOPED_TRACE(lookedAgain ? "seen by the next look" : "seen only at the end");
    GrowingFile file(kSize);
    CPrefixHasher hasher({DigestKind::Sha256}, file.Reader(), file.Prefix());
    file.complete = kSize / 4;
    ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == kSize / 4; }));
    {
      std::lock_guard lock(file.m);
      file.bytes[10] ^= 0x5a;
      ++file.drops;
      file.complete = lookedAgain ? kSize / 2 : kSize;
    }
    if (lookedAgain) {
      ASSERT_TRUE(zeftest::WaitUntil([&] { return hasher.Hashed() == kSize / 2; }));
    }
    file.complete = kSize;
    const auto digests = hasher.Finish(kSize, {});
    ASSERT_TRUE(digests);
    std::lock_guard lock(file.m);
    EXPECT_EQ((*digests)[0], DigestOf(DigestKind::Sha256, file.bytes));
  }
}

TEST(PrefixHasher, AShortReadOrAStopGivesNoDigest) {
  GrowingFile file(1024 * 1024);
  {
    // Both digests hash the rest, each on its own thread: either one's short read fails the whole.
    CPrefixHasher hasher({DigestKind::Sha256, DigestKind::Blake2b512}, file.Reader(), file.Prefix());
    file.readableUpTo = 1000;
    EXPECT_FALSE(hasher.Finish(file.bytes.size(), {}));
  }
  file.readableUpTo = UINT64_MAX;
  {
    CPrefixHasher hasher({DigestKind::Sha256}, file.Reader(), file.Prefix());
    EXPECT_FALSE(hasher.Finish(file.bytes.size(), [] { return true; }));
  }
  CPrefixHasher hasher({DigestKind::Sha256}, file.Reader(), file.Prefix());
  EXPECT_FALSE(hasher.Finish(file.bytes.size(), {DigestKind::Blake2b512}, {})) << "a digest never asked for";
}

}  // namespace
