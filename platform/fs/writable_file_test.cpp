/*
 * Tests WritableFile against real files in a temporary folder. Opening an existing file keeps its
 * bytes and writes at the seek position, and a second open of a path is refused until the first
 * writer closes. Failures carry the system's error text and a disk-full flag, whether from the
 * kernel's /dev/full or from a shared SpaceAllowance. CopyFrom appends whole sources, including
 * from a named pipe, and reports short, missing, stopped and refused copies. Paths are built by
 * appending names straight to folder.path(), so that path must end in a separator.
 */
#include "platform/fs/writable_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/fs/atomic_file.h"
#include "tests/file_contents.h"
#include "tests/temp_folder.h"

namespace platform {
namespace {

std::string Contents(const std::string& path) { return zeftest::ReadFile(path); }

TEST(WritableFile, KeepsContentsWritesAtThePositionAndIsExclusive) {
  zeftest::TempFolder folder;
  std::string path = folder.path() + "part.tmp";
  // Ten known bytes, so a two-byte write at offset 4 shows both kept contents and position: "0123"
  // + "ab" + "6789".
  std::ofstream(path, std::ios::binary) << "0123456789";
  {
    std::optional<WritableFile> file = WritableFile::OpenOrCreate(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(WritableFile::OpenOrCreate(path)) << "a second writer is refused";
    ASSERT_TRUE(file->Seek(4));
    EXPECT_EQ(file->Write("ab", 2), 2u);
    EXPECT_TRUE(file->Flush());
  }
  EXPECT_EQ(Contents(path), "0123ab6789");
  // The scope above closed the first writer, which releases the path for a new one.
  EXPECT_TRUE(WritableFile::OpenOrCreate(path)) << "free again once closed";
  // A missing parent folder is not created, so the open fails.
  EXPECT_FALSE(WritableFile::OpenOrCreate(folder.path() + "missing/part.tmp"));
}

// Every failure says why in the system's words; a full disk is told apart from other failures.
TEST(WritableFile, FailuresCarryTheSystemsReason) {
  zeftest::TempFolder folder;
  FileFailure failure;
  EXPECT_FALSE(WritableFile::OpenOrCreate(folder.path() + "missing/part.tmp", &failure));
  EXPECT_EQ(failure.reason, "No such file or directory");
  EXPECT_FALSE(failure.diskFull);
  {
    std::optional<WritableFile> held = WritableFile::OpenOrCreate(folder.path() + "held.tmp");
    ASSERT_TRUE(held);
    EXPECT_FALSE(WritableFile::OpenOrCreate(folder.path() + "held.tmp", &failure));
    // Refusal by another writer has its own text rather than a system one.
    EXPECT_EQ(failure.reason, "held by another writer");
  }
  EXPECT_FALSE(WriteFileAtomically(folder.path() + "missing/state.ini", "x", 0600, &failure));
  EXPECT_EQ(failure.reason, "No such file or directory");

  // The kernel's own full disk.
  if (std::optional<WritableFile> full = WritableFile::OpenOrCreate("/dev/full")) {
    EXPECT_EQ(full->Write("abc", 3), 0u);
    EXPECT_EQ(full->LastFailure().reason, "No space left on device");
    EXPECT_TRUE(full->LastFailure().diskFull);
  } else {
    std::printf("no /dev/full here: the kernel's full disk is not tried\n");
  }

  // An allowance runs out like a disk: what fits is written, the rest refused; raised, it takes more.
  const std::string path = folder.path() + "part.tmp";
  std::optional<WritableFile> file = WritableFile::OpenOrCreate(path);
  ASSERT_TRUE(file);
  // A five-byte allowance: the ten-byte write stores "01234" and refuses the rest as a full disk.
  // After Set(100), the next five bytes fit, giving "0123456789".
  auto allowance = std::make_shared<SpaceAllowance>(5);
  file->DrawSpaceFrom(allowance);
  EXPECT_EQ(file->Write("0123456789", 10), 5u);
  EXPECT_EQ(file->LastFailure().reason, "No space left on device");
  EXPECT_TRUE(file->LastFailure().diskFull);
  EXPECT_EQ(Contents(path), "01234");
  allowance->Set(100);
  EXPECT_EQ(file->Write("56789", 5), 5u);
  EXPECT_EQ(Contents(path), "0123456789");
}

// Deterministic bytes from index and seed; the i >> 12 term shifts the sequence every 4096 bytes,
// and each seed gives another part, so a misplaced or repeated source shows in the comparison.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 12)) & 0xff);
  return bytes;
}

TEST(WritableFile, CopyFromAppendsEachSourceExactlyAcrossPieceBoundaries) {
  zeftest::TempFolder folder;
  // Odd sizes leave later sources unaligned; the middle one spans more than one kernel copy piece.
  const std::string parts[] = {Pattern(4096 * 3, 1), Pattern((33u << 20) + 7, 2), Pattern(5001, 3)};
  // The four-byte head makes even the first source land at offset 4 rather than at zero.
  std::string expected = "head";
  for (size_t i = 0; i < 3; ++i) {
    std::ofstream(folder.path() + "part" + std::to_string(i), std::ios::binary) << parts[i];
    expected += parts[i];
  }
  const std::string out = folder.path() + "joined";
  {
    std::optional<WritableFile> file = WritableFile::OpenOrCreate(out);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Write("head", 4), 4u);
    for (size_t i = 0; i < 3; ++i)
      ASSERT_EQ(file->CopyFrom(folder.path() + "part" + std::to_string(i), parts[i].size(), {}),
                CopyOutcome::Copied);
    ASSERT_TRUE(file->Flush());
  }
  // The comparison sits inside EXPECT_TRUE so a mismatch prints only the size, not two strings of
  // over 33 MiB.
  EXPECT_TRUE(Contents(out) == expected) << "joined file differs; size " << Contents(out).size();
}

TEST(WritableFile, CopyFromReportsShortMissingStoppedAndRefusedCopies) {
  zeftest::TempFolder folder;
  const std::string source = folder.path() + "part";
  std::ofstream(source, std::ios::binary) << Pattern(10000, 4);
  std::optional<WritableFile> file = WritableFile::OpenOrCreate(folder.path() + "joined");
  ASSERT_TRUE(file);
  // The source holds 10000 bytes, one fewer than asked, so the copy ends early. A missing source
  // also counts as a read failure, and a stop predicate that is true at once gives Stopped.
  EXPECT_EQ(file->CopyFrom(source, 10001, {}), CopyOutcome::ReadFailed) << "the source ends early";
  EXPECT_EQ(file->CopyFrom(folder.path() + "missing", 1, {}), CopyOutcome::ReadFailed);
  EXPECT_EQ(file->CopyFrom(source, 10000, [] { return true; }), CopyOutcome::Stopped);

  // A device takes neither a kernel copy nor (when full) the bytes: the fallbacks end in a write error.
  std::optional<WritableFile> full = WritableFile::OpenOrCreate("/dev/full");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->CopyFrom(source, 10000, {}), CopyOutcome::WriteFailed);
}

TEST(WritableFile, CopyFromFallsBackToReadAndWriteForAPipe) {
  zeftest::TempFolder folder;
  const std::string fifo = folder.path() + "fifo";
  // Opening either end of a FIFO waits for the other end, so the writer thread must be started
  // before CopyFrom opens it for reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = Pattern(3u << 20, 5);
  const std::string out = folder.path() + "joined";
  CopyOutcome outcome;
  {
    std::optional<WritableFile> file = WritableFile::OpenOrCreate(out);
    ASSERT_TRUE(file);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    outcome = file->CopyFrom(fifo, bytes.size(), {});
    // The writer finishes once CopyFrom has read everything and closes its end. The outcome is
    // checked after the scope closes the output file.
    writer.join();
  }
  EXPECT_EQ(outcome, CopyOutcome::Copied);
  EXPECT_TRUE(Contents(out) == bytes);
}

}  // namespace
}  // namespace platform
