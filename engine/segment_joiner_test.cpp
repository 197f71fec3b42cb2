/*
 * Exercises JoinPartFiles and VerifyPartSizes on four small part files in a temporary folder. The
 * tests check ordered joining over an existing output and the size checks. They check that a
 * changed part, a stop or a wrong total removes the partial output. They cover the digest taken
 * while copying, and outputs that are symbolic links being replaced rather than followed. A forked
 * child killed mid-join must never leave a partial file under the output name.
 */
#include "engine/segment_joiner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "engine/test_temp_folder.h"
#include "platform/hash/sha256.h"
#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;

class SegmentJoinerTest : public ::testing::Test {
 protected:
  // Parts "ab", "cd", "ef", "ghij": 10 bytes assigned 2, 2, 2 and 4.
  void SetUp() override {
    const char* bytes[] = {"ab", "cd", "ef", "ghij"};
    for (int i = 0; i < 4; ++i) {
      // Each part's assignedSize is its own length, so sizes match until a test rewrites a file.
      PartToJoin part{true, temp.path() + "f_4_" + std::to_string(i) + ".tmp",
                      static_cast<uint32_t>(std::string(bytes[i]).size())};
      TestTempFolder::Write(part.path, bytes[i]);
      parts.push_back(part);
    }
    output = temp.path() + "out.bin";
  }
  // fullSize defaults to the 10 bytes of the four parts; the join polls the stop predicate when
  // one is given.
  JoinOutcome Join(uint32_t fullSize = 10, std::function<bool()> stop = nullptr) {
    return JoinPartFiles(parts, output, fullSize, stop, joined);
  }

  TestTempFolder temp;
  std::vector<PartToJoin> parts;
  std::string output;
  uint64_t joined = 0;
};

TEST_F(SegmentJoinerTest, JoinsInSegmentOrderReplacingAnExistingFile) {
  TestTempFolder::Write(output, "an older and much longer file");
  EXPECT_TRUE(VerifyPartSizes(parts, 10));
  // The older, longer output is replaced whole rather than overwritten in place, so exactly the 10
  // joined bytes remain.
  EXPECT_EQ(Join(), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(output), "abcdefghij");
  EXPECT_EQ(joined, 10u);
  // Parts stay for the session driver to clean up.
  EXPECT_TRUE(TestTempFolder::Exists(parts[0].path));
}

TEST_F(SegmentJoinerTest, VerificationCatchesShortPartsAndWrongTotals) {
  // 3 bytes against an assigned 4: the per-part check fails before any total is compared.
  TestTempFolder::Write(parts[3].path, "ghi");
  EXPECT_FALSE(VerifyPartSizes(parts, 10));
  TestTempFolder::Write(parts[3].path, "ghij");
  // Parts correct again, but 11 is asked where they hold 10.
  EXPECT_FALSE(VerifyPartSizes(parts, 11));
  // A segment without a job is skipped by verification, so the total no longer adds up.
  parts[1].present = false;
  EXPECT_FALSE(VerifyPartSizes(parts, 10));
  // Without part 1's 2 bytes, the present parts sum to 8.
  EXPECT_TRUE(VerifyPartSizes(parts, 8));
}

TEST_F(SegmentJoinerTest, APartThatChangedLeavesNoPartialOutput) {
  // 3 bytes where 2 were assigned: the join rejects the part by its file size before copying it.
  TestTempFolder::Write(parts[2].path, "efX");
  EXPECT_EQ(Join(), JoinOutcome::PartUnusable);
  EXPECT_FALSE(TestTempFolder::Exists(output));

  TestTempFolder::Write(parts[2].path, "ef");
  // Unlike VerifyPartSizes, the join does not skip an absent part but fails as PartUnusable.
  parts[3].present = false;
  EXPECT_EQ(Join(), JoinOutcome::PartUnusable);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, AStopRemovesThePartialOutput) {
  int reads = 0;
  // The predicate turns true on its fourth call, wherever in the copying that falls; the output
  // name must still not exist.
  EXPECT_EQ(Join(10, [&] { return ++reads > 3; }), JoinOutcome::Stopped);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, AWrongTotalRemovesTheOutput) {
  // All 10 bytes are copied, so joined reports 10 though 12 were asked, and the file is removed.
  EXPECT_EQ(Join(12), JoinOutcome::WrongSize);
  EXPECT_EQ(joined, 10u);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, LargePartsAreCopiedWhole) {
  std::string big;
  // 20000 bytes of a repeating alphabet, so both order and length are checked by the comparison.
  for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
  TestTempFolder::Write(parts[3].path, big);
  parts[3].assignedSize = static_cast<uint32_t>(big.size());
  // 6 bytes from the first three parts plus the large one.
  const uint32_t full = 6 + static_cast<uint32_t>(big.size());
  ASSERT_TRUE(VerifyPartSizes(parts, full));
  EXPECT_EQ(Join(full), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(output), "abcdef" + big);
}

TEST_F(SegmentJoinerTest, AnOutputThatCannotBeCreatedWritesNothing) {
  output = temp.path() + "no-such-folder/out.bin";
  platform::FileFailure why;
  EXPECT_EQ(JoinPartFiles(parts, output, 10, nullptr, joined, nullptr, &why), JoinOutcome::CannotCreateOutput);
  // The reason carries the system's error text for a missing directory.
  EXPECT_EQ(why.reason, "No such file or directory");
}

// Reference digest computed in one pass, to compare with the one the join takes while copying.
std::vector<uint8_t> Sha256Of(const std::string& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  const platform::Sha256::Digest d = sha.Finish();
  return {d.begin(), d.end()};
}

TEST_F(SegmentJoinerTest, TheDigestIsTakenWhileCopyingAndAMismatchKeepsNothing) {
  JoinDigest digest;
  // With an empty expected digest nothing is compared, but actual is still filled.
  EXPECT_EQ(JoinPartFiles(parts, output, 10, nullptr, joined, &digest), JoinOutcome::Joined);
  EXPECT_EQ(digest.actual, Sha256Of("abcdefghij")) << "computed with no expectation too";

  fs::remove(output);
  digest = JoinDigest{Sha256Of("abcdefghij"), {}};
  EXPECT_EQ(JoinPartFiles(parts, output, 10, nullptr, joined, &digest), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(output), "abcdefghij");

  TestTempFolder::Write(output, "the installer of an earlier run");
  // The expected digest is of other bytes: the join copies everything, computes the real digest
  // and then skips the rename. The earlier file survives, and the .joining file is removed.
  digest = JoinDigest{Sha256Of("abcdefghiX"), {}};
  EXPECT_EQ(JoinPartFiles(parts, output, 10, nullptr, joined, &digest), JoinOutcome::DigestMismatch);
  EXPECT_EQ(digest.actual, Sha256Of("abcdefghij"));
  EXPECT_EQ(TestTempFolder::Read(output), "the installer of an earlier run") << "never replaced by bad bytes";
  EXPECT_FALSE(TestTempFolder::Exists(JoiningPathFor(output)));
}

TEST_F(SegmentJoinerTest, NeverWritesThroughASymbolicLink) {
  const std::string victim = temp.path() + "victim.txt";
  TestTempFolder::Write(victim, "precious");
  // Both the output name and the .joining name point at victim; the join must replace the links,
  // not write through them.
  fs::create_symlink(victim, output);
  fs::create_symlink(victim, JoiningPathFor(output));
  EXPECT_EQ(Join(), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(output));
  EXPECT_EQ(TestTempFolder::Read(output), "abcdefghij");
  // symlink_status looks at the entry itself, so even a dangling link left behind would count.
  EXPECT_FALSE(fs::exists(fs::symlink_status(JoiningPathFor(output))));
}

// The process dies at the join's first read, half-way and after its last write: the output's
// name never holds a partial file, and a second join afterwards gives the whole file.
TEST_F(SegmentJoinerTest, AKillAtAnyPointOfTheJoinNeverLeavesAPartialFileUnderTheName) {
  std::string whole;
  for (uint32_t i = 0; i < 4; ++i) {
    // 256 KiB per part, each of its own letter with an 'x' at a different offset, so any mix-up of
    // order or content shows.
    std::string bytes(256 * 1024, static_cast<char>('k' + i));
    bytes[i] = 'x';
    TestTempFolder::Write(parts[i].path, bytes);
    parts[i].assignedSize = static_cast<uint32_t>(bytes.size());
    whole += bytes;
  }
  const uint32_t full = static_cast<uint32_t>(whole.size());
  // How often the join asks depends on how it copies: count it in a join that runs through.
  int checks = 0;
  // This predicate never returns true; it only counts the checks a full join makes.
  ASSERT_EQ(Join(full, [&] { return ++checks < 0; }), JoinOutcome::Joined);
  // With at least four checks, the kill points 1, checks / 2 and checks are all different.
  ASSERT_GE(checks, 4);
  fs::remove(output);
  // Each kill runs in a forked child so this process survives it; the output is removed first, so
  // any file found afterwards came from the child.
  for (int killAt : {1, checks / 2, checks}) {
    fs::remove(output);
    const int pid = zeftest::ForkChild([&] {
      int seen = 0;
      uint64_t size = 0;
      JoinPartFiles(parts, output, full, [&] {
        // SIGKILL cannot be caught, so no cleanup runs; only the write-then-rename order keeps the
        // name clear.
        if (++seen == killAt) std::raise(SIGKILL);
        return false;
      }, size);
      return 0;
    });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(zeftest::WaitChild(pid), -1) << "killed at check " << killAt;
    EXPECT_FALSE(TestTempFolder::Exists(output)) << "killed at check " << killAt << " of " << checks;

    // The killed child may leave a .joining file; the join removes it before creating its own, so
    // this join still succeeds.
    EXPECT_EQ(Join(full), JoinOutcome::Joined);
    EXPECT_TRUE(TestTempFolder::Read(output) == whole) << "joined again after the kill at " << killAt;
    EXPECT_FALSE(TestTempFolder::Exists(JoiningPathFor(output)));
  }
}

}  // namespace
