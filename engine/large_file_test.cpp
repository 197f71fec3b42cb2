// A file past 4 GiB, end to end: slow (it moves some 10 GiB through the disk), so it runs as a test
// of its own under the "slow" label.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/download_controller.h"
#include "engine/engine_globals.h"
#include "engine/engine_test_fixture.h"
#include "engine/part_files.h"
#include "engine/resume_state_file.h"
#include "engine/segment_split.h"
#include "engine/test_temp_folder.h"
#include "engine/unflushed_counts.h"
#include "platform/sysinfo/boot_id.h"
#include "support/download_log.h"
#include "tests/child_process.h"
#include "tests/http_test_server.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"

namespace {

using zeftest::HttpTestServer;
namespace fs = std::filesystem;

using engine_test::kName;
using engine_test::kPath;
using engine_test::kUrl;
constexpr uint64_t kSize = (uint64_t{5} << 30) + 7;  // 5 GiB and an odd tail for the last segment

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// The file's bytes: every 8-byte word is a function of its position, so bytes written at the wrong
// offset (a range cut short at 2 or 4 GiB, a segment placed at its offset modulo 2^32) never match.
void Generate(uint64_t offset, char* out, size_t count) {
  static_assert(std::endian::native == std::endian::little);
  size_t i = 0;
  while (i < count) {
    const uint64_t at = offset + i;
    const uint64_t word = Mix(at >> 3);
    const size_t skip = at & 7;
    const size_t n = std::min<size_t>(8 - skip, count - i);
    std::memcpy(out + i, reinterpret_cast<const char*>(&word) + skip, n);
    i += n;
  }
}

// The first offset at which the file is not the generated one (its size when it is shorter); none
// when it is exactly the generated file. Read in slices: the file never sits in memory.
std::optional<uint64_t> FirstWrongByte(const std::string& path, uint64_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  constexpr size_t kSlice = 4u << 20;
  std::vector<char> got(kSlice), want(kSlice);
  uint64_t at = 0;
  while (at < size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kSlice, size - at));
    file.read(got.data(), static_cast<std::streamsize>(n));
    const size_t read = static_cast<size_t>(file.gcount());
    Generate(at, want.data(), read);
    const auto [g, w] = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(read), want.begin());
    if (g != got.begin() + static_cast<std::ptrdiff_t>(read)) return at + static_cast<uint64_t>(g - got.begin());
    if (read < n) return at + read;
    at += n;
  }
  if (file.peek() != std::char_traits<char>::eof()) return size;
  return std::nullopt;
}

class LastProgress : public IGUIInterface {
 public:
  void UpdateProgress(uint64_t total, uint64_t downloaded, double) override {
    std::lock_guard lock(m_);
    total_ = total;
    downloaded_ = downloaded;
  }
  void UpdatePercent(int32_t) override {}
  std::pair<uint64_t, uint64_t> Last() const {
    std::lock_guard lock(m_);
    return {total_, downloaded_};
  }

 private:
  mutable std::mutex m_;
  uint64_t total_ = 0;       // guarded by m_
  uint64_t downloaded_ = 0;  // guarded by m_
};

class LargeFileTest : public EngineTestFixture {
 protected:
  void SetUp() override {
    EngineTestFixture::SetUp();
    server.SetGeneratedFile(kPath, kSize, Generate, "\"big\"");
  }

  std::map<uint32_t, uint64_t> RecordedSizes() const {
    CResumeStateFile state(request.tempFolder + kName + ".ini", kName);
    std::map<uint32_t, uint64_t> sizes;
    for (uint32_t i = 0; i < 4; ++i) sizes[i] = static_cast<uint64_t>(std::max<int64_t>(state.Downloaded(4, i), 0));
    return sizes;
  }

};

TEST_F(LargeFileTest, AFiveGibibyteFileArrivesWholeAfterAKillAndAResume) {
  // Slowed at first, so that the kill comes with every segment part-way.
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 8u << 20;
  server.SetFaults(kPath, slow);
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  const bool recorded = zeftest::WaitUntil(
      [&] {
        for (auto [i, size] : RecordedSizes())
          if (size < (1u << 20)) return false;
        return true;
      },
      std::chrono::seconds(60));
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  ASSERT_TRUE(recorded);
  // In the same boot the bytes written but not yet flushed at the kill are kept as well.
  std::map<uint32_t, uint64_t> kept = RecordedSizes();
  const std::vector<uint64_t> written =
      CUnflushedCounts(UnflushedCountsName(request.tempFolder, kName), kName, platform::BootId()).Load(4);
  for (uint32_t i = 0; i < written.size(); ++i) kept[i] = std::max(kept[i], written[i]);

  server.ClearFaults(kPath);
  server.ClearLog();
  LastProgress client;
  CDownloadController controller;
  controller.client = &client;
  ASSERT_TRUE(controller.Download(&request));
  controller.Stop();

  // Only the missing bytes were asked for, at offsets past 2 and 4 GiB: each range from where it
  // stood, and any piece that shared work cut off a range lies inside that range's missing part.
  std::vector<std::string> asked;
  for (const auto& r : server.RequestsFor(kPath))
    if (auto range = r.Header("Range"); range && !r.Header("Accept")) asked.push_back(*range);
  std::vector<std::string> expected;
  std::vector<std::pair<uint64_t, uint64_t>> missing;
  for (uint32_t i = 0; i < 4; ++i) {
    const SegmentRange r = SplitSegment(kSize, 4, i);
    missing.emplace_back(static_cast<uint64_t>(r.start) + kept.at(i), static_cast<uint64_t>(r.end));
    expected.push_back("bytes=" + std::to_string(missing.back().first) + "-" + std::to_string(r.end));
  }
  for (const std::string& e : expected)
    EXPECT_NE(std::find(asked.begin(), asked.end(), e), asked.end()) << e;
  for (const std::string& a : asked) {
    uint64_t first = 0, last = 0;
    ASSERT_EQ(std::sscanf(a.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &first, &last), 2) << a;
    EXPECT_TRUE(std::any_of(missing.begin(), missing.end(),
                            [&](const auto& m) { return first >= m.first && first <= last && last <= m.second; }))
        << a << " asks for bytes that were already kept";
  }
  const std::string lastSegment = "bytes=" + std::to_string(4026531843 + kept.at(3)) + "-5368709126";
  EXPECT_NE(std::find(asked.begin(), asked.end(), lastSegment), asked.end()) << lastSegment;

  const std::pair<uint64_t, uint64_t> last = client.Last();
  EXPECT_EQ(last.first, kSize);
  EXPECT_EQ(last.second, kSize);
  const std::string output = request.destFolder + kName;
  EXPECT_EQ(fs::file_size(output), kSize);
  EXPECT_EQ(FirstWrongByte(output, kSize), std::nullopt);
  // 5 GiB: gone before the next test needs the disk.
  std::error_code ec;
  fs::remove(output, ec);
  CleanFolder(request.tempFolder);
}

}  // namespace
