/*
 * Exercises CDownloadLog against real files, in a fresh temporary folder for each test. The tests
 * cover the exact entry layout, which opens and writes are ignored, and refused paths. They also
 * cover many threads writing through two instances that share one file, and messages far longer
 * than the prefix buffer.
 */
#include "support/download_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "platform/sync/thread.h"
#include "support/product_info.h"
#include "tests/file_contents.h"

namespace fs = std::filesystem;

namespace {

using zeftest::ReadFile;

class DownloadLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep this folder apart from other tests and from other runs of
    // this binary.
    dir_ = fs::temp_directory_path() /
           ("zef-log-" + std::to_string(platform::CurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(DownloadLogTest, EntriesHaveTheExactPrefixLayout) {
  CDownloadLog log;
  log.Open(Path("zefdownloader.log").c_str());
  ASSERT_TRUE(log.IsOpen());
  log.Write("Segment %d of %s\r\n", 3, "Quorvel.exe");
  log.Write("plain");
  log.Close();
  // The file must match the layout below in full, so this write after Close must add nothing.
  log.Write("after close is dropped");

  const std::string pid = std::to_string(platform::CurrentProcessId());
  const std::string tid = std::to_string(platform::CurrentThreadId());
  const std::string stamp = R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\])";
  std::regex layout("\r\n" + stamp + "::" + pid + "::" + tid + "::Segment 3 of Quorvel\\.exe\r\n" +
                    "\r\n" + stamp + "::" + pid + "::" + tid + "::plain");
  EXPECT_TRUE(std::regex_match(ReadFile(Path("zefdownloader.log")), layout))
      << ReadFile(Path("zefdownloader.log"));
}

TEST_F(DownloadLogTest, SecondOpenKeepsTheFirstFileAndNullFormatWritesNothing) {
  CDownloadLog log;
  log.Open(Path("first.log").c_str());
  log.Open(Path("second.log").c_str());
  log.Write(nullptr);
  log.Write("x");
  EXPECT_EQ(log.FilePath(), Path("first.log"));
  EXPECT_FALSE(fs::exists(Path("second.log")));
  // The null-format message goes to stderr, so the file must not contain it.
  EXPECT_EQ(ReadFile(Path("first.log")).find("Format"), std::string::npos);
  EXPECT_NE(ReadFile(Path("first.log")).find("::x"), std::string::npos);
}

TEST_F(DownloadLogTest, RefusesAPathBeyondItsCapacityAndUnopenableFiles) {
  CDownloadLog log;
  // The 300 characters after the folder exceed kPathCapacity of 260, so Open refuses the path
  // before touching the disk.
  std::string longPath = dir_.string() + "/" + std::string(300, 'a');
  log.Open(longPath.c_str());
  EXPECT_FALSE(log.IsOpen());
  // The name holds '/', so no folder is created and opening the file itself fails.
  log.Open(Path("missing-folder/x.log").c_str());
  EXPECT_FALSE(log.IsOpen());
  log.Write("no stream, no crash %d", 1);
}

// Two instances on one file, several threads each: every entry arrives whole, none lost.
TEST_F(DownloadLogTest, ConcurrentWritersNeitherLoseNorTearEntries) {
  CDownloadLog a, b;
  a.Open(Path("shared.log").c_str());
  b.Open(Path("shared.log").c_str());
  constexpr int kThreads = 6, kEntries = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CDownloadLog& log = t % 2 ? a : b;
      // Each thread has its own length and letter (thread 2, for example, writes 200 'c's), so a
      // mixed or cut entry fails the checks below.
      std::string filler(100 + t * 50, static_cast<char>('a' + t));
      for (int i = 0; i < kEntries; ++i) log.Write("T%d E%d %s|", t, i, filler.c_str());
    });
  }
  for (auto& th : threads) th.join();
  a.Close();
  b.Close();

  std::string all = ReadFile(Path("shared.log"));
  std::regex entry(R"(\r\n\[[^\]]+\]::\d+::\d+::T(\d) E(\d+) ([a-z]+)\|)");
  std::map<int, int> perThread;
  size_t consumed = 0;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), entry); it != std::sregex_iterator(); ++it) {
    // Each match must start exactly where the previous one ended, so any stray or torn bytes
    // between entries leave a gap and fail.
    ASSERT_EQ(static_cast<size_t>(it->position()), consumed) << "torn or foreign bytes";
    int t = std::stoi((*it)[1]);
    ASSERT_EQ((*it)[3].length(), static_cast<size_t>(100 + t * 50));
    // perThread counts the entries seen for each thread, so each thread's numbers must appear as
    // 0, 1, 2 and so on, in order.
    ASSERT_EQ(std::stoi((*it)[2]), perThread[t]++) << "entries of one thread out of order";
    consumed += it->length();
  }
  EXPECT_EQ(consumed, all.size());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kEntries);
}

TEST_F(DownloadLogTest, LongMessagesAreNotTruncated) {
  CDownloadLog log;
  log.Open(Path("long.log").c_str());
  std::string big(20000, 'z');
  // 20000 characters is far beyond the 96-byte prefix buffer, so only a formatter sized to the
  // message keeps all of them.
  log.Write("%s", big.c_str());
  std::string all = ReadFile(Path("long.log"));
  EXPECT_EQ(all.substr(all.size() - big.size()), big);
}

}  // namespace
