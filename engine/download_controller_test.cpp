#include "engine/download_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/engine_test_fixture.h"
#include "engine/part_files.h"
#include "engine/resume_plan.h"
#include "engine/resume_state_file.h"
#include "engine/work_share_plan.h"
#include "engine/segment_split.h"
#include "engine/test_temp_folder.h"
#include "engine/unflushed_counts.h"
#include "platform/fs/space_allowance.h"
#include "platform/hash/sha256.h"
#include "platform/profile/profile.h"
#include "platform/sysinfo/boot_id.h"
#include "support/download_log.h"
#include "tests/child_process.h"
#include "tests/failing_data_sync.h"
#include "tests/held_data_sync.h"
#include "tests/http_test_server.h"
#include "tests/nginx_server.h"
#include "tests/piped_program.h"
#include "tests/scoped_thread.h"
#include "tests/test_certificates.h"
#include "tests/temp_folder.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"

namespace {

using namespace std::chrono_literals;
using zeftest::HttpTestServer;
namespace fs = std::filesystem;

using engine_test::kName;
using engine_test::kPath;
using engine_test::kUrl;

// Never a zero byte: what a reserved data file holds where nothing was written yet.
std::string Pattern(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(1 + (i * 131 + seed * 7 + i / 977) % 255);
  return s;
}

using zeftest::WaitUntil;

// Records every call the engine makes on its client.
class RecordingClient : public IGUIInterface {
 public:
  struct Progress {
    uint64_t total, downloaded;
    double rate;
  };
  void UpdateProgress(uint64_t total, uint64_t downloaded, double rate) override {
    std::lock_guard lock(m_);
    progress_.push_back({total, downloaded, rate});
  }
  void UpdatePercent(int32_t percent) override {
    std::lock_guard lock(m_);
    percents_.push_back(percent);
  }
  std::vector<int32_t> Percents() const {
    std::lock_guard lock(m_);
    return percents_;
  }
  std::vector<Progress> ProgressCalls() const {
    std::lock_guard lock(m_);
    return progress_;
  }

 private:
  mutable std::mutex m_;
  std::vector<int32_t> percents_;    // guarded by m_
  std::vector<Progress> progress_;   // guarded by m_
};

// Download on a thread of its own. A test that fails while it runs stops it on the way out.
class BackgroundDownload {
 public:
  explicit BackgroundDownload(DownloadRequest& request, IGUIInterface* client = nullptr) {
    controller.client = client;
    thread_.emplace([this, &request] { result_ = controller.Download(&request) ? 1 : 0; },
                    [this] {
                      ++g_StopDownload;
                      controller.Stop();
                    });
  }
  // Waits for Download to return; what it returned.
  bool Finish() {
    thread_->Join();
    return result_.load() == 1;
  }
  // Download's result, or -1 while it runs.
  int Result() const { return result_.load(); }

  CDownloadController controller;

 private:
  std::atomic<int> result_{-1};
  std::optional<zeftest::ScopedThread> thread_;  // last: runs on the members above
};

// How a live transfer stands when it is stopped.
enum class LiveMode { Flowing, Paused, Stalled };
const char* LiveModeName(LiveMode mode) {
  switch (mode) {
    case LiveMode::Flowing: return "flowing";
    case LiveMode::Paused: return "paused";
    case LiveMode::Stalled: return "stalled";
  }
  return "?";
}

class DownloadControllerTest : public EngineTestFixture {
 protected:
  void SetUp() override {
    EngineTestFixture::SetUp();
    server.SetFile(kPath, body, "\"v1\"");
  }

  bool RunDownload(RecordingClient* client = nullptr, SessionReport* report = nullptr,
                   std::function<void(CDownloadController&)> setUp = nullptr) {
    g_StopDownload = 0;
    g_DownloadLog.Close();  // reopened by Download in this test's folder
    CDownloadController controller;
    controller.client = client;
    if (setUp) setUp(controller);
    const bool ok = controller.Download(&request);
    if (ok) {
      EXPECT_EQ(controller.outputPath, request.destFolder + kName);
    }
    if (report) *report = controller.LastSession();
    controller.Stop();
    return ok;
  }
  // A download from an empty temporary folder, from a server that sends 64 KiB/s on each connection,
  // once every part file holds 20,000 bytes. Stalled: the server has gone silent there, so every
  // worker waits inside a read. Paused: the pool is suspended there. Null if it never got so far.
  std::unique_ptr<BackgroundDownload> StartLiveTransfer(LiveMode mode) {
    if (!CleanFolder(request.tempFolder)) {
      ADD_FAILURE() << "could not empty " << request.tempFolder;
      return nullptr;
    }
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = 64 * 1024;
    if (mode == LiveMode::Stalled) slow.stallAfterBytes = 20000;
    server.SetFaults(kPath, slow);
    g_StopDownload = 0;
    auto download = std::make_unique<BackgroundDownload>(request);
    if (!WaitUntil([&] {
          for (uint32_t i = 0; i < 4; ++i)
            if (OnDisk(4, i) < 20000) return false;
          return true;
        })) {
      ADD_FAILURE() << "the segments never reached 20,000 bytes each";
      return nullptr;
    }
    if (mode == LiveMode::Paused) download->controller.threadPool->SuspendAll();
    return download;
  }

  std::string Output() const { return TestTempFolder::Read(request.destFolder + kName); }
  bool OutputExists() const { return fs::exists(request.destFolder + kName); }
  std::string StatePath() const { return request.tempFolder + kName + ".ini"; }
  std::string Part(uint32_t count, uint32_t i) const { return PartFileName(request.tempFolder, kName, count, i); }
  std::string DataPath() const { return DataFileName(request.tempFolder, kName); }
  // Bytes of segment i in the data file: the run of the server's bytes from the segment's start
  // (the body holds no zero byte, and a reserved file reads as zeros where nothing was written).
  uint64_t OnDisk(uint32_t count, uint32_t i) const {
    const SegmentRange r = SplitSegment(static_cast<uint32_t>(body.size()), count, i);
    std::ifstream file(DataPath(), std::ios::binary);
    std::string data(r.assigned, '\0');
    file.seekg(r.start);
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(file ? data.size() : static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    const auto differ = std::mismatch(data.begin(), data.end(), body.begin() + r.start);
    return static_cast<uint64_t>(differ.first - data.begin());
  }
  // The data file has the file's size and holds nothing but the server's bytes at their offsets
  // and zeros where nothing was written.
  ::testing::AssertionResult DataFileIsClean() const {
    const std::string data = TestTempFolder::Read(DataPath());
    if (data.size() != body.size()) return ::testing::AssertionFailure() << "the data file has " << data.size() << " bytes";
    for (size_t k = 0; k < data.size(); ++k)
      if (data[k] != 0 && data[k] != body[k]) return ::testing::AssertionFailure() << "a foreign byte at " << k;
    return ::testing::AssertionSuccess();
  }

  // Messages of the download log in the temporary folder, without their
  // "\r\n[stamp]::pid::tid::" prefixes.
  std::vector<std::string> Messages() const {
    const std::string log = TestTempFolder::Read(request.tempFolder + "zefdownloader.log");
    std::vector<std::string> out;
    size_t pos = log.find("\r\n[");
    while (pos != std::string::npos) {
      size_t start = log.find("]::", pos);
      if (start != std::string::npos) start = log.find("::", start + 3);
      if (start != std::string::npos) start = log.find("::", start + 2);
      if (start == std::string::npos) break;
      start += 2;
      const size_t next = log.find("\r\n[", start);
      out.push_back(log.substr(start, next == std::string::npos ? std::string::npos : next - start));
      pos = next;
    }
    return out;
  }
  bool Logged(const std::string& message) const {
    for (const std::string& m : Messages())
      if (m == message) return true;
    return false;
  }
  // A line "\r\n<thread id><text>", as the controller writes its own.
  bool LoggedAfterThreadId(const std::string& text) const {
    for (const std::string& m : Messages()) {
      if (m.size() <= 2 + text.size() || m.compare(0, 2, "\r\n") != 0) continue;
      const std::string id = m.substr(2, m.size() - 2 - text.size());
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
          m.compare(m.size() - text.size(), text.size(), text) == 0)
        return true;
    }
    return false;
  }
  bool LoggedBetween(const std::string& head, const std::string& tail) const {
    for (const std::string& m : Messages())
      if (m.size() >= head.size() + tail.size() && m.compare(0, head.size(), head) == 0 &&
          m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    return false;
  }
  // Range headers of the ranged requests for the file, in arrival order; the checks (the requests
  // with an accept list) left out.
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const auto& r : server.RequestsFor(kPath))
      if (auto range = r.Header("Range"); range && !r.Header("Accept")) ranges.push_back(*range);
    return ranges;
  }
  std::vector<std::string> SortedRanges() const {
    std::vector<std::string> ranges = Ranges();
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }
  // What a download asks for, sorted, when part file i already holds held[i] bytes (none if absent):
  // the rest of each segment, nothing for a full one.
  std::vector<std::string> RangesPast(const std::map<uint32_t, int32_t>& held = {}) const {
    std::vector<std::string> ranges;
    for (uint32_t i = 0; i < 4; ++i) {
      const SegmentRange r = SplitSegment(static_cast<uint32_t>(body.size()), 4, i);
      const int32_t have = held.contains(i) ? held.at(i) : 0;
      if (have < static_cast<int32_t>(r.assigned))
        ranges.push_back("bytes=" + std::to_string(r.start + have) + "-" + std::to_string(r.end));
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }
  // Recorded downloaded sizes of the resume state, by segment.
  std::map<uint32_t, int32_t> RecordedSizes(uint32_t count) const {
    CResumeStateFile state(StatePath(), kName);
    std::map<uint32_t, int32_t> sizes;
    for (uint32_t i = 0; i < count; ++i) sizes[i] = state.Downloaded(count, i);
    return sizes;
  }
  std::map<std::string, std::string> TempFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(request.tempFolder))
      files[entry.path().filename().string()] = TestTempFolder::Read(entry.path().string());
    return files;
  }
  // Leaves part files and a resume state behind: every segment's connection drops part-way, and
  // then the server refuses the file.
  void LeavePartialDownload() {
    CleanFolder(request.tempFolder);
    HttpTestServer::Faults drop;
    drop.dropAfterBytes = 100000;
    drop.remaining = 5;  // the check and the four ranges
    server.SetFaults(kPath, drop);
    HttpTestServer::Faults refused;
    refused.status = 404;
    server.QueueFaults(kPath, refused);
    ASSERT_FALSE(RunDownload());
    server.ClearFaults(kPath);
    ASSERT_TRUE(fs::exists(StatePath()));
    server.ClearLog();
  }

  const std::string body = Pattern(3 * 1024 * 1024 + 3);
};

TEST_F(DownloadControllerTest, FreshDownloadIsByteIdenticalAndAsksForTheSplitTable) {
  RecordingClient client;
  ASSERT_TRUE(RunDownload(&client));
  EXPECT_EQ(Output(), body);

  EXPECT_EQ(SortedRanges(), RangesPast());

  std::vector<int32_t> percents = client.Percents();
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.front(), 2);
  EXPECT_GE(percents.back(), 100);
  EXPECT_EQ(client.ProgressCalls().back().total, body.size());
  EXPECT_EQ(client.ProgressCalls().back().downloaded, body.size());
  EXPECT_EQ(client.ProgressCalls().front().rate, 0.0);

  EXPECT_TRUE(LoggedAfterThreadId(":Downloading...:" + std::string(kUrl) + "\r\n"));
  EXPECT_TRUE(LoggedBetween("Quorvel.exe-> 100%:  ", " KB/sec\r\n"));
  CResumeStateFile state(StatePath(), kName);
  EXPECT_EQ(state.FullFileSize(), static_cast<int32_t>(body.size()));
  EXPECT_EQ(state.NoOfParts(), 4);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(state.Downloaded(4, i), state.AssignedSize(4, i)) << i;
}

TEST_F(DownloadControllerTest, SmallFilesGetNoEmptySegmentAndEmptyFilesAreRefused) {
  for (size_t size : {1, 3, 5}) {
    SCOPED_TRACE(size);
    const std::string small = Pattern(size, static_cast<unsigned>(size));
    server.SetFile(kPath, small, "\"s" + std::to_string(size) + "\"");
    ASSERT_TRUE(CleanFolder(request.tempFolder));
    server.ClearLog();
    ASSERT_TRUE(RunDownload());
    EXPECT_EQ(Output(), small);
    EXPECT_EQ(Ranges().size(), std::min<size_t>(size, 4));
  }

  server.SetFile(kPath, "", "\"empty\"");
  ASSERT_TRUE(CleanFolder(request.tempFolder));
  fs::remove(request.destFolder + kName);
  EXPECT_FALSE(RunDownload());
  EXPECT_FALSE(OutputExists());
  EXPECT_TRUE(Logged("***Server file " + std::string(kUrl) + " is empty, nothing to download"));
}

TEST_F(DownloadControllerTest, UnusableServerSizesAreRefusedWithALogLine) {
  for (const char* length : {"-5", "abc", "9223372036854775808"}) {
    SCOPED_TRACE(length);
    // The check's answer is whole, so its Content-Length is the size.
    HttpTestServer::Faults faults;
    faults.contentLength = length;
    faults.ignoreRange = true;
    faults.remaining = 1;
    server.SetFaults(kPath, faults);
    RecordingClient client;
    EXPECT_FALSE(RunDownload(&client));
    EXPECT_TRUE(client.Percents().empty());
    // The HTTP client itself refuses a malformed length, which then arrives as no length at all.
    const std::string refused = "***Server gave no usable file size for " + std::string(kUrl) + ": \"";
    EXPECT_TRUE(Logged(refused + length + "\"") || Logged(refused + "\""))
        << testing::PrintToString(Messages());
    EXPECT_FALSE(fs::exists(StatePath()));
  }
}

// Each range is cut once and asked again at once from the byte it reached, on a fresh connection:
// the attempt completes, and no byte is asked for twice.
TEST_F(DownloadControllerTest, ARangeCutMidAnswerIsAskedAgainInTheSameAttempt) {
  HttpTestServer::Faults drop;
  drop.dropAfterBytes = 200000;
  drop.remaining = 5;  // the check and the four ranges
  server.SetFaults(kPath, drop);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  std::vector<std::string> expected = RangesPast();
  for (const std::string& past : RangesPast({{0, 200000}, {1, 200000}, {2, 200000}, {3, 200000}}))
    expected.push_back(past);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedRanges(), expected);
  EXPECT_TRUE(LoggedBetween("#####Range 0- of download.quorvel.example:/Quorvel.exe broke off at byte 200000",
                            "asked again from there"));
}

// A connection that hangs while the others receive is given up after a few seconds and its range
// asked again, long before the low-speed limit would end it: the stall here never ends, and the
// attempt still completes. Its bytes came steadily (a slice every 20 ms) before the stall, so it is
// given up well before the limit that holds for a connection whose rhythm is not known.
TEST_F(DownloadControllerTest, AConnectionSilentWhileTheOthersReceiveIsReplaced) {
  HttpTestServer::Faults stall;
  stall.stallAfterBytes = 60000;
  stall.bytesPerSecond = 96 * 1024;
  stall.remaining = 2;  // the check (one byte) and the first range to arrive
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 96 * 1024;  // the others still receive when the stalled one is given up
  server.SetFaults(kPath, stall);
  server.QueueFaults(kPath, slow);
  ASSERT_TRUE(RunDownload(nullptr, nullptr, [](CDownloadController& c) {
    // Long enough that only the silence rule can end the stall within the attempt.
    c.lowSpeedLimit.window = std::chrono::minutes(10);
  }));
  EXPECT_EQ(Output(), body);
  const std::string head = "***Connection to download.quorvel.example:/Quorvel.exe silent for ";
  EXPECT_TRUE(LoggedBetween(head, "ms while the download's other connections received; it is given up "));
  for (const std::string& m : Messages()) {
    if (m.compare(0, head.size(), head) == 0) {
      EXPECT_LT(std::stoll(m.substr(head.size())), CWinHttpManager::kSilenceLimit.count()) << m;
    }
  }
}

// The last range still running hangs after the others are done: nobody else receives, and it is
// still given up after a few seconds rather than at the end of the low-speed window.
TEST_F(DownloadControllerTest, TheLastConnectionOfADownloadThatHangsIsReplaced) {
  HttpTestServer::Faults check;
  check.remaining = 1;
  HttpTestServer::Faults hang;
  hang.bytesPerSecond = 256 * 1024;  // too little left for shared work once the others are done
  hang.stallAfterBytes = 400000;
  hang.remaining = 1;
  server.SetFaults(kPath, check);
  server.QueueFaults(kPath, hang);
  server.QueueFaults(kPath, HttpTestServer::Faults{});
  ASSERT_TRUE(RunDownload(nullptr, nullptr, [](CDownloadController& c) {
    // Ends the attempt if the hang is not noticed: well past the few seconds it may take.
    c.lowSpeedLimit.window = std::chrono::seconds(30);
  }));
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(LoggedBetween("***Connection to download.quorvel.example:/Quorvel.exe silent for ",
                            "ms, the last of the download's connections still receiving; it is given up "));
}

TEST_F(DownloadControllerTest, DroppedConnectionsThatThenBringNothingFailThisAttemptAndTheNextOneCompletes) {
  HttpTestServer::Faults drop;
  drop.dropAfterBytes = 200000;
  drop.remaining = 5;  // the check and the four ranges
  server.SetFaults(kPath, drop);
  HttpTestServer::Faults nothing;
  nothing.dropAfterBytes = 0;
  server.QueueFaults(kPath, nothing);
  EXPECT_FALSE(RunDownload());
  EXPECT_TRUE(LoggedBetween("***Range of download.quorvel.example:/Quorvel.exe from byte ",
                            "is given up for this attempt: 6 tries in a row brought fewer than 65536 bytes "));
  EXPECT_TRUE(LoggedAfterThreadId(":Unable to perform Complete Download at this time...:" + std::string(kUrl) + "\r\n"));
  EXPECT_FALSE(OutputExists());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_LE(OnDisk(4, i), 200000u);
  EXPECT_TRUE(DataFileIsClean());

  server.ClearFaults(kPath);
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("Start resume download for file Quorvel.exe"));
}

TEST_F(DownloadControllerTest, RangeFaultsNeverCorruptTheDataFileOrTheInstaller) {
  HttpTestServer::Faults shifted;
  shifted.contentRangeShift = 7;
  HttpTestServer::Faults backwards;
  backwards.contentRangeShift = -300;
  for (const HttpTestServer::Faults& faults : {shifted, backwards}) {
    server.SetFaults(kPath, faults);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(RunDownload());
      EXPECT_FALSE(OutputExists());
      EXPECT_TRUE(DataFileIsClean());
    }
  }
  server.ClearFaults(kPath);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
}

// A server that answers ranges with the whole file, or says it serves none, gets one segment
// written from byte 0; interrupted, such a download starts again from byte 0.
TEST_F(DownloadControllerTest, ServersWithoutRangesGetOneSegmentFromByteZero) {
  const std::string oneSegment = "***Server of " + std::string(kUrl) +
                                 " ignores ranges: the download starts again as one segment from byte 0";
  HttpTestServer::Faults ignore;
  ignore.ignoreRange = true;
  // A check answered whole plans one segment at once.
  server.SetFaults(kPath, ignore);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_EQ(CResumeStateFile(StatePath(), kName).NoOfParts(), 1);
  EXPECT_EQ(server.RequestsFor(kPath).size(), 2u) << "the check and one whole file";

  // A server that stops serving ranges under a resumed four-segment download: one segment, in the
  // same attempt.
  fs::remove(request.destFolder + kName);
  LeavePartialDownload();
  server.SetFaults(kPath, ignore);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged(oneSegment)) << testing::PrintToString(Messages());
  EXPECT_EQ(CResumeStateFile(StatePath(), kName).NoOfParts(), 1);

  ASSERT_TRUE(CleanFolder(request.tempFolder));
  fs::remove(request.destFolder + kName);
  server.ClearLog();
  HttpTestServer::Faults none;
  none.acceptRangesNone = true;
  server.SetFaults(kPath, none);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("#####Server of " + std::string(kUrl) +
                     " does not serve ranges: one segment from byte 0"));
  std::vector<HttpTestServer::RecordedRequest> requests = server.RequestsFor(kPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Range"), "bytes=0-" + std::to_string(body.size() - 1));

  // Cut off part-way after a progress tick recorded some bytes: the next attempt cannot continue.
  ASSERT_TRUE(CleanFolder(request.tempFolder));
  fs::remove(request.destFolder + kName);
  HttpTestServer::Faults cut = ignore;
  cut.bytesPerSecond = 512 * 1024;
  cut.dropAfterBytes = 1536 * 1024;
  server.SetFaults(kPath, cut);
  EXPECT_FALSE(RunDownload());
  EXPECT_GT(CResumeStateFile(StatePath(), kName).Downloaded(1, 0), 0);
  server.SetFaults(kPath, ignore);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("***Server download.quorvel.example:/Quorvel.exe ignores ranges: the download starts again "
                     "from byte 0 "))
      << testing::PrintToString(Messages());
  server.ClearFaults(kPath);
}

TEST_F(DownloadControllerTest, AChangedServerFileEmptiesTheTemporaryFolderAndStartsFresh) {
  LeavePartialDownload();
  TestTempFolder::Write(request.tempFolder + "stale.bin", "old");
  const std::string changed = Pattern(body.size(), 9);
  server.SetFile(kPath, changed, "\"v2\"");

  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
  EXPECT_FALSE(fs::exists(request.tempFolder + "stale.bin"));
  EXPECT_EQ(Output(), changed);
  EXPECT_EQ(Ranges().size(), 4u);

  // A new size with the same tag is a changed file too.
  LeavePartialDownload();
  const std::string longer = Pattern(body.size() + 10, 9);
  server.SetFile(kPath, longer, "\"v2\"");
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), longer);
}

// A replacement of the same size answers the ranges whole with its own tag: the attempt goes on as
// one stream from byte 0 and delivers that copy whole.
TEST_F(DownloadControllerTest, AFileReplacedMidDownloadIsNeverMixedIntoTheInstaller) {
  // The check and one ranged request see the first version; every later request the second.
  const std::string changed = Pattern(body.size(), 5);
  server.ReplaceFileAfter(kPath, 2, changed, "\"v2\"");
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == changed) << "a mixed installer";
  EXPECT_TRUE(Logged("***Server of " + std::string(kUrl) +
                     " answers from copies with other tags: the download starts again as one segment from byte 0"));
  EXPECT_EQ(CResumeStateFile(StatePath(), kName).ETag(), "v2") << "the record names the copy on disk";
}

// Tags match only when equal: a server tag that merely holds the recorded one ("v1" in "v10") is
// another file. Left to the substring rule, the resume kept the old parts and asked for the rest
// with the server's new tag in If-Range, which the server honoured: a mixed installer.
TEST_F(DownloadControllerTest, ATagThatOnlyContainsTheRecordedOneIsAnotherVersion) {
  LeavePartialDownload();
  const std::string changed = Pattern(body.size(), 11);
  server.SetFile(kPath, changed, "\"v10\"");
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
  const std::string output = Output();
  size_t differs = 0;
  while (differs < output.size() && differs < changed.size() && output[differs] == changed[differs]) ++differs;
  EXPECT_TRUE(output == changed) << "the installer differs from the server's file from byte " << differs;

  // Resumed against the same tag: every range carries the tag recorded with the parts.
  LeavePartialDownload();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Logged("Start resume download for file Quorvel.exe"));
  EXPECT_EQ(Output(), changed);
  ASSERT_FALSE(Ranges().empty());
  for (const auto& r : server.RequestsFor(kPath))
    if (r.Header("Range") && !r.Header("Accept")) {
      EXPECT_EQ(r.Header("If-Range").value_or(""), "\"v10\"");
    }
}

TEST_F(DownloadControllerTest, AFileSwappedBetweenRunsIsCaughtByItsDateWhenThereIsNoTag) {
  const std::string date1 = "Last-Modified: Sat, 12 Dec 2020 10:00:00 GMT\r\n";
  const std::string date2 = "Last-Modified: Sat, 12 Dec 2020 11:00:00 GMT\r\n";
  server.SetFile(kPath, body, "", date1);
  LeavePartialDownload();
  EXPECT_EQ(CResumeStateFile(StatePath(), kName).LastModified(), "Sat, 12 Dec 2020 10:00:00 GMT");

  // Swapped while the program was not running; the check of the next run still sees the old file.
  const std::string changed = Pattern(body.size(), 6);
  server.SetFile(kPath, body, "", date1);
  server.ReplaceFileAfter(kPath, 1, changed, "", date2);
  EXPECT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == changed) << "a mixed installer";
  EXPECT_TRUE(Logged("***Server of " + std::string(kUrl) +
                     " answers from copies with other tags: the download starts again as one segment from byte 0"));
  for (const auto& r : server.RequestsFor(kPath))
    if (r.Header("Range") && !r.Header("Accept")) {
      EXPECT_EQ(r.Header("If-Range").value_or(""), "Sat, 12 Dec 2020 10:00:00 GMT");
    }

  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), changed);

  // Swapped before the check: refused by the recorded date alone.
  LeavePartialDownload();
  const std::string third = Pattern(body.size(), 7);
  server.SetFile(kPath, third, "", date1);
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
  EXPECT_EQ(Output(), third);
}

TEST_F(DownloadControllerTest, EveryRangedRequestCarriesTheStrongTagOrElseTheDateOfAnUntaggedFile) {
  const std::string date = "Sat, 12 Dec 2020 10:00:00 GMT";
  struct Case {
    const char* etag;
    std::string headers;
    std::string expected;  // If-Range of every ranged request; empty: none sent
  };
  for (const Case& c : {Case{"\"v1\"", "Last-Modified: " + date + "\r\n", "\"v1\""},
                        Case{"W/\"v1\"", "Last-Modified: " + date + "\r\n", ""}, Case{"W/\"v1\"", "", ""},
                        Case{"", "Last-Modified: " + date + "\r\n", date},
                        // A tag without its quotes is no entity tag: the date stands in for it.
                        Case{"abc123", "Last-Modified: " + date + "\r\n", date}, Case{"abc123", "", ""},
                        // Dated half a minute before the answer: a replacement could share the date.
                        Case{"", "Last-Modified: " + date + "\r\nDate: Sat, 12 Dec 2020 10:00:30 GMT\r\n", ""}}) {
    CleanFolder(request.tempFolder);
    fs::remove(request.destFolder + kName);
    server.SetFile(kPath, body, c.etag, c.headers);
    server.ClearLog();
    ASSERT_TRUE(RunDownload()) << c.etag;
    EXPECT_EQ(Output(), body);
    size_t ranged = 0;
    for (const auto& r : server.RequestsFor(kPath)) {
      if (!r.Header("Range") || r.Header("Accept")) continue;
      ++ranged;
      EXPECT_EQ(r.Header("If-Range").value_or(""), c.expected) << c.etag;
    }
    // Nothing to send in If-Range: one response from byte 0 holds one version of the file.
    EXPECT_EQ(ranged, c.expected.empty() ? 1u : 4u) << c.etag;
  }
}

// A state of an earlier version of the program, from a server that gives only a date: no version
// was recorded with the parts, so nothing shows they belong to the file the server holds now.
TEST_F(DownloadControllerTest, AStateWithoutARecordedVersionStartsAgainFromByteZero) {
  server.SetFile(kPath, body, "", "Last-Modified: Sat, 12 Dec 2020 10:00:00 GMT\r\n");
  LeavePartialDownload();
  // As an earlier version of the program wrote it: no date key.
  std::string state = TestTempFolder::Read(StatePath());
  const size_t key = state.find("LASTMODIFIED=");
  ASSERT_NE(key, std::string::npos);
  state.erase(key, state.find('\n', key) - key + 1);
  TestTempFolder::Write(StatePath(), state);

  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("#####No version of Quorvel.exe was recorded with its parts and no digest will check it: "
                     "the download starts again from byte 0"));
  EXPECT_EQ(SortedRanges(), RangesPast());
}

std::string Base64Of(const platform::Sha256::Digest& d) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < d.size(); i += 3) {
    const uint32_t n = (d[i] << 16) | ((i + 1 < d.size() ? d[i + 1] : 0) << 8) | (i + 2 < d.size() ? d[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < d.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < d.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string Sha256Base64(const std::string& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return Base64Of(sha.Finish());
}

std::string Sha256Hex(const std::string& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  const platform::Sha256::Digest d = sha.Finish();
  return platform::HexOf(d.data(), d.size());
}

TEST_F(DownloadControllerTest, TheServersDigestIsCheckedBeforeTheInstallerIsKept) {
  const std::string other = Pattern(body.size(), 3);
  struct Case {
    std::string headers;
    bool matches;
  };
  for (const Case& c : {Case{"Repr-Digest: sha-256=:" + Sha256Base64(body) + ":\r\n", true},
                        Case{"Digest: SHA-256=" + Sha256Base64(body) + "\r\n", true},
                        Case{"Repr-Digest: sha-256=:" + Sha256Base64(other) + ":\r\n", false},
                        Case{"Digest: SHA-256=" + Sha256Base64(other) + "\r\n", false}}) {
    CleanFolder(request.tempFolder);
    fs::remove(request.destFolder + kName);
    server.SetFile(kPath, body, "\"v1\"", c.headers);
    EXPECT_EQ(RunDownload(), c.matches) << c.headers;
    if (c.matches) {
      EXPECT_EQ(Output(), body);
      continue;
    }
    EXPECT_FALSE(OutputExists()) << c.headers;
    EXPECT_TRUE(LoggedBetween("***SHA-256 of " + request.destFolder + kName +
                                  " does not match the server's digest: expected " + Sha256Hex(other) + ", joined " +
                                  Sha256Hex(body),
                              "; the parts are removed"))
        << c.headers;
    auto left = TempFiles();
    left.erase("zefdownloader.log");
    EXPECT_TRUE(left.empty()) << c.headers << ": " << left.size() << " files left";
  }
}

// A server that names no version of its file (no ETag, no Last-Modified) replaces it with another of
// the same size during the download, and one connection breaks. Ranges fetched at different times
// may then hold two versions, and only a digest of the whole file could tell: without one the file
// comes over one connection and a break starts it again from byte 0; with one the ranges may be
// combined, since a mixed file never passes the check. A date of the answer's own minute names no
// version either: the replacement, made within the same second, has the same date.
TEST_F(DownloadControllerTest, AFileWithoutValidatorsReplacedMidwayIsNeverMixed) {
  const std::string changed = Pattern(body.size(), 12);
  struct Case {
    const char* name;
    bool digest;
    bool dateOfThisSecond;
    size_t rangesPerAttempt;
  };
  // With a digest the cut range is asked again in the attempt (from the new file: the digest then
  // refuses the mix), and the file once more as one stream (the new file: refused again).
  for (const Case& c : {Case{"no digest", false, false, 1}, Case{"a digest", true, false, 6},
                        Case{"a date of this very second", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CleanFolder(request.tempFolder));
    fs::remove(request.destFolder + kName);
    const std::string date = c.dateOfThisSecond ? "Last-Modified: " + zeftest::HttpDateNow() + "\r\n" : "";
    auto digestOf = [&](const std::string& bytes) {
      return date + (c.digest ? "Repr-Digest: sha-256=:" + Sha256Base64(bytes) + ":\r\n" : std::string());
    };
    server.SetFile(kPath, body, "", digestOf(body));
    server.ClearLog();
    // The check and the first range see the old file, every later request the new one; the first
    // range breaks part-way.
    server.ReplaceFileAfter(kPath, 2, changed, "", digestOf(changed));
    HttpTestServer::Faults drop;
    drop.dropAfterBytes = 100000;
    drop.remaining = 2;
    server.SetFaults(kPath, drop);
    EXPECT_FALSE(RunDownload());
    EXPECT_FALSE(OutputExists());
    EXPECT_EQ(Ranges().size(), c.rangesPerAttempt);

    server.ClearLog();
    ASSERT_TRUE(RunDownload());
    const std::string output = Output();
    size_t differs = 0;
    while (differs < output.size() && differs < changed.size() && output[differs] == changed[differs]) ++differs;
    EXPECT_TRUE(output == changed) << "the installer differs from the server's file from byte " << differs;
    if (!c.digest) {
      EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=0-" + std::to_string(changed.size() - 1)});
      EXPECT_TRUE(Logged("#####No version of Quorvel.exe was recorded with its parts and no digest will check it: "
                         "the download starts again from byte 0"));
    }
  }
}

// Machines behind one name whose copies carry other tags. Without a check of the whole file the
// download goes on as one stream from one machine: its copy whole, never mixed with another's.
TEST_F(DownloadControllerTest, MachinesWithOtherTagsGiveOneUnmixedCopyWithoutAWholeFileCheck) {
  const std::string other = Pattern(body.size(), 5);
  server.SetMachines(kPath, {{body, "\"m1\""}, {other, "\"m2\""}});
  // Paced as a real path is: unpaced, loopback's socket buffers would take megabytes of a refused
  // answer before its close reaches the server.
  HttpTestServer::Faults paced;
  paced.bytesPerSecond = 4 * 1024 * 1024;
  server.SetFaults(kPath, paced);
  ASSERT_TRUE(RunDownload());
  const std::string output = Output();
  EXPECT_TRUE(output == body || output == other) << "a mixed installer";
  // The copy a range was answered with is the one stream: no request for the whole file again.
  EXPECT_TRUE(Logged("#####The whole copy a range of Quorvel.exe was answered with is taken as the one stream"));
  EXPECT_EQ(Ranges().size(), 4u);
  EXPECT_LE(server.BodyBytesSent(), body.size() * 5 / 2);
  EXPECT_TRUE(Logged("***Server of " + std::string(kUrl) +
                     " answers from copies with other tags: the download starts again as one segment from byte 0"));
}

// The one stream breaks off part-way, and the next machines answer its reopening whole with their
// own copies: those are closed unwritten and the stream asked again until its own machine continues
// it, in the same attempt. Machines answer in turn: the check and two ranges go to the two copies
// tagged "m1", the other two ranges to "m2", whose copy becomes the one stream; its reopening meets
// the "m1" copies first.
TEST_F(DownloadControllerTest, AOneStreamThatBreaksOffContinuesItsOwnCopyWhenOtherMachinesAnswer) {
  const std::string other = Pattern(body.size(), 5);
  server.SetMachines(kPath, {{body, "\"m1\""}, {other, "\"m2\""}, {body, "\"m1\""}});
  HttpTestServer::Faults paced;
  paced.bytesPerSecond = 4 * 1024 * 1024;
  HttpTestServer::Faults check = paced;
  check.remaining = 1;
  HttpTestServer::Faults breaks = paced;
  breaks.dropAfterBytes = 1024 * 1024;
  breaks.remaining = 4;  // the four ranges
  server.SetFaults(kPath, check);
  server.QueueFaults(kPath, breaks);
  server.QueueFaults(kPath, paced);
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == other) << "a mixed installer, or not the held copy";
  EXPECT_TRUE(LoggedBetween("***Range 1048576- of download.quorvel.example:/Quorvel.exe answered whole by a copy with "
                            "another tag than \"m2\", not the one on the disk; nothing written, asked again ",
                            ""));
  EXPECT_EQ(Ranges().back(), "bytes=1048576-" + std::to_string(body.size() - 1));
}

// With a digest of the whole file every machine answers with its part (no validator asked), and
// the digest judges the whole; a mix that fails it is fetched once more as one stream.
TEST_F(DownloadControllerTest, MachinesWithOtherTagsServeTheirPartsWhenTheWholeFileIsChecked) {
  const std::string digest = "Repr-Digest: sha-256=:" + Sha256Base64(body) + ":\r\n";
  server.SetMachines(kPath, {{body, "\"m1\""}, {body, "\"m2\""}}, digest);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  for (const auto& r : server.RequestsFor(kPath)) EXPECT_FALSE(r.Header("If-Range")) << *r.Header("Range");
  EXPECT_LE(server.BodyBytesSent(), body.size() * 23 / 20);

  // The second machine's copy is damaged throughout: the mix fails the digest, and the next request
  // (the one stream) goes to the third machine, whose copy is whole.
  std::string damaged = body;
  for (size_t k = 0; k < damaged.size(); k += 64 * 1024) damaged[k] ^= 0x5a;
  ASSERT_TRUE(CleanFolder(request.tempFolder));
  fs::remove(request.destFolder + kName);
  server.SetMachines(kPath, {{body, "\"m1\""}, {damaged, "\"m2\""}, {body, "\"m3\""}}, digest);
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("#####Quorvel.exe failed its check after ranges fetched without a validator: the bytes are "
                     "thrown away and it is fetched once more on one connection"));
  EXPECT_EQ(Ranges().back(), "bytes=0-" + std::to_string(body.size() - 1));
}

// The digests are computed with the download, the announced SHA-256 and any other wanted (the
// BLAKE2b-512 a prehashed signature signs), and handed to whoever checks the signature.
TEST_F(DownloadControllerTest, TheFilesDigestsComeWithTheDownload) {
  auto digestOf = [](platform::DigestKind kind, const std::string& bytes) {
    platform::StreamDigest digest(kind);
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
  };
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "not announced");
    CleanFolder(request.tempFolder);
    fs::remove(request.destFolder + kName);
    server.SetFile(kPath, body, "\"v1\"", announced ? "Repr-Digest: sha-256=:" + Sha256Base64(body) + ":\r\n" : "");
    HttpTestServer::Faults slow;  // the prefix is hashed while the rest arrives
    slow.bytesPerSecond = 1024 * 1024;
    server.SetFaults(kPath, slow);
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    controller.wantedDigests = {platform::DigestKind::Blake2b512};
    ASSERT_TRUE(controller.Download(&request));
    EXPECT_EQ(Output(), body);
    EXPECT_EQ(controller.FileDigest(platform::DigestKind::Blake2b512), digestOf(platform::DigestKind::Blake2b512, body));
    if (announced)
      EXPECT_EQ(controller.FileDigest(platform::DigestKind::Sha256), digestOf(platform::DigestKind::Sha256, body));
    else
      EXPECT_FALSE(controller.FileDigest(platform::DigestKind::Sha256));
    controller.Stop();
    EXPECT_FALSE(controller.FileDigest(platform::DigestKind::Blake2b512));
  }
  server.ClearFaults(kPath);
}

// Every refusal is reported in words for the window, and whether waiting can cure it: the same
// request to a server that refuses the file, offers an empty one or one without a usable size, or
// a download that does not match the digest the server announced, will fail again. A refused
// result is no progress, whatever bytes it moved.
TEST_F(DownloadControllerTest, RefusalsAreReportedWithTheirReasonAndWhetherWaitingCuresThem) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    FailureReason reason;
  };
  auto status = [&](int code) {
    return [this, code] {
      HttpTestServer::Faults faults;
      faults.status = code;
      server.SetFaults(kPath, faults);
    };
  };
  const std::string other = Pattern(body.size(), 3);
  const Case cases[] = {
      {"404", status(404), {"The installer is not on the server (404)", true}},
      {"403", status(403), {"The server refuses to give out the installer (403)", true}},
      {"410", status(410), {"The installer is no longer on the server (410)", true}},
      {"503", status(503), {"The server is busy (503); trying again later", false}},
      {"empty file", [&] { server.SetFile(kPath, "", "\"e\""); },
       {"The server offers an empty file instead of the installer", true}},
      {"no usable size",
       [&] {
         HttpTestServer::Faults faults;
         faults.omitContentLength = true;
         faults.ignoreRange = true;
         server.SetFaults(kPath, faults);
       },
       {"The server gives no usable size for the installer", true}},
      {"another digest",
       [&] { server.SetFile(kPath, body, "\"v1\"", "Repr-Digest: sha-256=:" + Sha256Base64(other) + ":\r\n"); },
       {"The download did not match what the server announced", true}},
      // Answers that the server gives every time and that nothing of can be written: each attempt
      // would end as the last did, and "Connecting..." would stay on screen while it answers.
      {"other bytes than asked for",
       [&] {
         HttpTestServer::Faults faults;
         faults.contentRangeShift = 7;
         server.SetFaults(kPath, faults);
       },
       {"The server sends other parts of the installer than asked for", true}},
      {"ranges in a multipart body",
       [&] {
         HttpTestServer::Faults faults;
         faults.multipartRanges = true;
         server.SetFaults(kPath, faults);
       },
       {"The server sends other parts of the installer than asked for", true}},
      {"a compressed body",
       [&] {
         HttpTestServer::Faults faults;
         faults.gzipBody = true;
         server.SetFaults(kPath, faults);
       },
       {"The server sends the installer compressed, not as the file itself", true}},
      {"ranges from an unlabelled mirror",
       [&] {
         server.SetFile("/mirror/Quorvel.exe", body);
         HttpTestServer::Faults anyIfRange;
         anyIfRange.ignoreIfRange = true;
         server.SetFaults("/mirror/Quorvel.exe", anyIfRange);
         HttpTestServer::Faults faults;
         faults.redirectRanges = "http://mirror.quorvel.example/mirror/Quorvel.exe";
         server.SetFaults(kPath, faults);
       },
       {"The server sends parts of the installer without saying which version they are", true}},
      // A network that sends every address to its sign-in page first (last: the redirect stays).
      {"a sign-in page",
       [&] {
         server.SetFile("/login", "<!DOCTYPE html><html><body>Sign in to the guest network</body></html>", "",
                        "Content-Type: text/html; charset=utf-8\r\n");
         server.AddRedirect(kPath, "http://portal.guest.example/login");
       },
       {"The network answered with a web page instead of the installer (a sign-in page?)", false}},
      // Redirects that no attempt gets past.
      {"a redirect to another protocol",
       [&] { server.AddRedirect(kPath, "ftp://mirror.quorvel.example/Quorvel.exe"); },
       {"The server sends the download to an address that is not followed (another protocol)", true}},
      {"a redirect loop",
       [&] { server.AddRedirect(kPath, "http://download.quorvel.example/Quorvel.exe"); },
       {"The server sends the download round in circles (too many redirects)", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanFolder(request.tempFolder);
    server.ClearFaults(kPath);
    server.SetFile(kPath, body, "\"v1\"");
    c.serve();
    SessionReport report;
    EXPECT_FALSE(RunDownload(nullptr, &report));
    EXPECT_EQ(report.failure.text, c.reason.text);
    EXPECT_EQ(report.failure.lasting, c.reason.lasting);
    EXPECT_FALSE(report.movedBytes);
    EXPECT_FALSE(OutputExists());
  }
}

// A file larger than the disk that would hold it can never be downloaded: nothing is asked for
// beyond the check, and the reason is lasting.
TEST_F(DownloadControllerTest, AFileLargerThanTheDiskIsRefusedBeforeAnyRange) {
  for (const bool destinationSmall : {false, true}) {
    CleanFolder(request.tempFolder);
    server.ClearLog();
    const std::string small = destinationSmall ? request.destFolder : request.tempFolder;
    SessionReport report;
    EXPECT_FALSE(RunDownload(nullptr, &report, [&](CDownloadController& controller) {
      controller.diskSize = [&](const std::string& folder) -> std::optional<uint64_t> {
        return folder == small ? std::optional<uint64_t>(1048576) : std::nullopt;
      };
    }));
    EXPECT_EQ(report.failure.text, "Quorvel.exe (3.00 MB) is larger than the disk of " +
                                       small.substr(0, small.size() - 1) + " (1.00 MB)");
    EXPECT_TRUE(report.failure.lasting);
    EXPECT_TRUE(Ranges().empty());
    EXPECT_FALSE(fs::exists(StatePath()));
  }
}

// A worker of a stopped attempt that is stuck on the disk past Stop's wait (its flush of the data
// file, or its save of the state, takes that long) must never write into the attempt after it: the
// data file stays held until that worker has ended, so the next attempt asks for nothing and writes
// nothing. Once the disk comes back, the state claims no byte the data file lacks and the resumed
// download is the server's file.
TEST_F(DownloadControllerTest, AWorkerStuckOnTheDiskPastStopNeverWritesIntoTheNextAttempt) {
  struct Case {
    const char* name;
    std::string heldFile;     // the file name whose sync the disk holds
    uint64_t armAfterBytes;   // held once every segment has this many bytes
  };
  const Case cases[] = {
      {"first flush of the data file", std::string(kName) + ".data", 0},
      // Every later save waits behind the held one.
      {"a save of the state", std::string(kName) + ".ini.tmp-", 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CleanFolder(request.tempFolder));
    fs::remove(request.destFolder + kName);
    std::atomic<bool> armed{c.armAfterBytes == 0};
    zeftest::HeldDataSyncs disk([&](const std::string& path) {
      return armed.load() && fs::path(path).filename().string().rfind(c.heldFile, 0) == 0;
    });
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = 64 * 1024;
    server.SetFaults(kPath, slow);
    g_StopDownload = 0;
    // Stop waits half a second for the workers, not 30.
    auto first = std::make_unique<CDownloadController>(500);
    std::atomic<int> filtered{-1};
    zeftest::ScopedThread firstAttempt(
        [&] {
          filtered = disk.FilterThisThread() ? 1 : 0;
          if (filtered == 1) first->Download(&request);
        },
        [&] {
          ++g_StopDownload;
          first->Stop();
        });
    ASSERT_TRUE(WaitUntil([&] { return filtered.load() >= 0; }));
    if (filtered == 0) {
      firstAttempt.Join();
      GTEST_SKIP() << "the system refuses a system-call filter";
    }
    ASSERT_TRUE(WaitUntil([&] {
      for (uint32_t i = 0; i < 4; ++i)
        if (OnDisk(4, i) < c.armAfterBytes) return false;
      return true;
    }));
    armed = true;
    const bool held = disk.WaitHeld(30000);
    std::vector<std::weak_ptr<IExecContext>> firstJobs;
    for (size_t i = 0; std::shared_ptr<IExecContext> job = first->threadPool->JobAt(i); ++i) firstJobs.push_back(job);
    ++g_StopDownload;
    first->Stop();
    firstAttempt.Join();
    ASSERT_TRUE(held);

    // The next attempt finds the data file held by the stuck worker: no range, no byte.
    server.ClearLog();
    g_StopDownload = 0;
    EXPECT_FALSE(RunDownload());
    EXPECT_TRUE(Ranges().empty()) << testing::PrintToString(Ranges());
    EXPECT_TRUE(Logged("***Unable to open the data file " + DataPath() + ": held by another writer"))
        << testing::PrintToString(Messages());
    const uint64_t sentBeforeRelease = server.BodyBytesSent();
    disk.Release();
    const bool ended = WaitUntil([&] {
      for (const auto& job : firstJobs)
        if (!job.expired()) return false;
      return true;
    }, 60s);
    // The stopped attempt's transfers end with the disk's return; carrying on would fetch the
    // rest of their ranges (some 700 KiB each) at the server's 64 KiB/s.
    EXPECT_LT(server.BodyBytesSent() - sentBeforeRelease, 256u * 1024) << "bytes sent after the disk came back";
    ASSERT_TRUE(ended) << "a worker of the stopped attempt is still running";

    for (auto [i, recorded] : RecordedSizes(4))
      EXPECT_LE(static_cast<uint64_t>(recorded), OnDisk(4, i)) << "segment " << i;
    server.ClearFaults(kPath);
    ASSERT_TRUE(RunDownload());
    const std::string output = Output();
    size_t differs = 0;
    while (differs < output.size() && differs < body.size() && output[differs] == body[differs]) ++differs;
    EXPECT_TRUE(output == body) << "the installer differs from byte " << differs << " of " << body.size();
  }
}

// A range cut from a file of another length than the check announced (the server's file changed
// and kept its tag), labelled with another version (a server that ignores If-Range) or with none
// (a mirror that a redirect led to), or sent in an encoding nobody asked for, may not be the checked
// file's bytes at that offset: nothing of it is written, the attempt fails, and the next one gets
// the file the server holds by then.
TEST_F(DownloadControllerTest, RangesOfAnotherFileOrInAnotherEncodingAreNeverWritten) {
  const std::string longer = Pattern(body.size() + 1000, 5);
  const std::string shorter = Pattern(body.size() - 1000, 6);
  const std::string sameLength = Pattern(body.size(), 7);
  constexpr const char* kChanged = "***Server file download.quorvel.example:/Quorvel.exe changed: range ";
  struct Case {
    const char* name;
    const std::string* replacement;  // replaces the file once `replaceAfter` requests are answered
    int replaceAfter;
    const char* newTag;
    HttpTestServer::Faults faults;
    const char* logged;              // in the refusal's log line
  };
  HttpTestServer::Faults none, gzip, noIfRange, toMirror;
  gzip.gzipBody = true;
  noIfRange.ignoreIfRange = true;
  // A mirror that holds another file of the same length, labels it with nothing and serves ranges
  // whatever If-Range says.
  const std::string kMirrorPath = "/mirror/Quorvel.exe";
  server.SetFile(kMirrorPath, Pattern(body.size(), 8));
  server.SetFaults(kMirrorPath, noIfRange);
  toMirror.redirectRanges = "http://mirror.quorvel.example" + kMirrorPath;
  const Case cases[] = {
      // Right after the check.
      {"a longer file, same tag", &longer, 1, "\"v1\"", none, kChanged},
      {"a shorter file, same tag", &shorter, 1, "\"v1\"", none, kChanged},
      // After two of the four ranges, on a server that serves ranges whatever If-Range says.
      {"a new version midway, If-Range ignored", &sameLength, 3, "\"v2\"", noIfRange, kChanged},
      {"gzip", nullptr, 0, "", gzip, " came encoded (gzip), not as the file's bytes; nothing written "},
      {"ranges sent to an unlabelled mirror", nullptr, 0, "", toMirror,
       " came without an ETag, so nothing shows it is version \"v1\"; nothing written "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CleanFolder(request.tempFolder));
    fs::remove(request.destFolder + kName);
    server.SetFile(kPath, body, "\"v1\"");
    if (c.replacement) server.ReplaceFileAfter(kPath, c.replaceAfter, *c.replacement, c.newTag);
    server.SetFaults(kPath, c.faults);
    EXPECT_FALSE(RunDownload());
    EXPECT_FALSE(OutputExists());
    bool logged = false;
    for (const std::string& m : Messages()) logged = logged || m.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged) << "no line holding \"" << c.logged << "\"";

    server.ClearFaults(kPath);
    ASSERT_TRUE(RunDownload());
    const std::string output = Output();
    const std::string& expected = c.replacement ? *c.replacement : body;
    size_t differs = 0;
    while (differs < output.size() && differs < expected.size() && output[differs] == expected[differs]) ++differs;
    EXPECT_TRUE(output == expected) << "the installer differs from byte " << differs << " of " << expected.size();
  }
  server.SetFile(kPath, body, "\"v1\"");
}

// A network that starts sending its sign-in page midway (a guest network's session ran out): the
// page answers the ranges whole, with another length than the file's, yet says nothing about the
// file. Nothing of it is written and nothing downloaded so far is thrown away; once the user has
// signed in, the download continues where it stopped.
TEST_F(DownloadControllerTest, ASignInPageInPlaceOfTheRangesKeepsEveryByteDownloaded) {
  LeavePartialDownload();
  const std::map<uint32_t, int32_t> recorded = RecordedSizes(4);
  server.SetFile("/login", "<!DOCTYPE html><html><body>Sign in again</body></html>", "",
                 "Content-Type: text/html\r\n");
  HttpTestServer::Faults page;  // made for each request: no ranges
  page.ignoreRange = true;
  server.SetFaults("/login", page);
  HttpTestServer::Faults portal;
  portal.redirectRanges = "http://portal.guest.example/login";
  server.SetFaults(kPath, portal);
  SessionReport report;
  EXPECT_FALSE(RunDownload(nullptr, &report));
  EXPECT_EQ(report.failure.text, "The network answered with a web page instead of the installer (a sign-in page?)");
  EXPECT_FALSE(report.failure.lasting);
  EXPECT_FALSE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
  EXPECT_EQ(RecordedSizes(4), recorded);
  EXPECT_TRUE(DataFileIsClean());

  server.ClearFaults(kPath);
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_EQ(SortedRanges(), RangesPast(recorded));
}

TEST_F(DownloadControllerTest, AnUnreachableServerKeepsEveryFile) {
  LeavePartialDownload();
  const auto before = TempFiles();
  home.Set("http_proxy", "http://127.0.0.1:1/");  // nothing listens there
  RecordingClient client;
  EXPECT_FALSE(RunDownload(&client));
  EXPECT_TRUE(Logged("ResumeDownload cancelled as internet not availble!"));
  EXPECT_TRUE(client.Percents().empty());
  auto after = TempFiles();
  after.erase("zefdownloader.log");
  auto expected = before;
  expected.erase("zefdownloader.log");
  EXPECT_EQ(after, expected);
}

TEST_F(DownloadControllerTest, DamagedResumeStatesAreRefusedAndNeverGiveAWrongFile) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"NOOFPARTS", "0"},
      {"FullFileSize", "5"},
      {"PARTS_4_2_ASSIGNEDSIZE", "17"},
      {"PARTS_4_1_DOWNLOADEDSIZE", "999999999"},
      {"SourceUrl", "\x01garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LeavePartialDownload();
    platform::profile::WriteString(StatePath(), kName, c.key, c.value);
    ASSERT_TRUE(RunDownload());
    EXPECT_EQ(Output(), body);
    EXPECT_TRUE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
    ASSERT_TRUE(CleanFolder(request.tempFolder));
  }
  TestTempFolder::Write(StatePath(), "\xff\xfe garbage \x00\x01\n[Quorvel.exe]\nNOOFPARTS=banana\n");
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);

  // The data file cut short by another program: the bytes the counts name are not all there.
  ASSERT_TRUE(CleanFolder(request.tempFolder));
  LeavePartialDownload();
  fs::resize_file(DataPath(), 150000);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("ResumeDownload cancelled for file Quorvel.exe due to server file version mismatch!"));
}

// Every range counted, the data file kept (its destination folder was missing): the next attempt
// reports 100 at once and publishes it without a ranged request.
TEST_F(DownloadControllerTest, ACompleteResumeStatePublishesWithoutAnyRangedRequest) {
  fs::remove_all(request.destFolder);
  EXPECT_FALSE(RunDownload());
  EXPECT_TRUE(Logged("***Unable to move " + DataPath() + " to " + request.destFolder + kName));
  ASSERT_TRUE(fs::exists(DataPath()));
  fs::create_directory(request.destFolder);
  server.ClearLog();
  RecordingClient client;
  ASSERT_TRUE(RunDownload(&client));
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Ranges().empty());
  EXPECT_EQ(client.Percents(), (std::vector<int32_t>{2, 100}));
  EXPECT_FALSE(fs::exists(DataPath())) << "published by a rename";
}

// A stop after the installer took its final name, before the temporary folder was emptied (the
// session empties it after opening the installer), leaves the state without its data file: the
// next run finishes as a completed download and fetches nothing again. Only the very file that was
// put there counts: another one under the name, or a new version on the server, is downloaded.
TEST_F(DownloadControllerTest, AnInstallerPutInPlaceBeforeAStopIsNotDownloadedAgain) {
  const std::string output = request.destFolder + kName;
  ASSERT_TRUE(RunDownload());
  ASSERT_TRUE(fs::exists(StatePath()));
  ASSERT_FALSE(fs::exists(DataPath()));
  server.ClearLog();
  RecordingClient client;
  ASSERT_TRUE(RunDownload(&client));
  EXPECT_TRUE(Output() == body);
  EXPECT_TRUE(Ranges().empty());
  EXPECT_EQ(client.Percents(), (std::vector<int32_t>{100}));
  EXPECT_TRUE(Logged("#####" + output + " was put in place whole before the last stop; the download is complete"));

  struct Case {
    const char* what;
    std::function<void()> replace;
  } cases[] = {
      {"another file of the same size",
       [&] {
         fs::remove(output);
         TestTempFolder::Write(output, Pattern(body.size(), 5));
       }},
      {"a link to the installer, moved away",
       [&] {
         fs::rename(output, temp.path() + "moved");
         fs::create_symlink(temp.path() + "moved", output);
       }},
  };
  for (const Case& c : cases) {
    c.replace();
    server.ClearLog();
    ASSERT_TRUE(RunDownload()) << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output))) << c.what;
    EXPECT_TRUE(Output() == body) << c.what;
    EXPECT_FALSE(Ranges().empty()) << c.what;
  }

  const std::string next = Pattern(body.size(), 9);
  server.SetFile(kPath, next, "\"v2\"");
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == next) << "the installer of the version before";
  EXPECT_FALSE(Ranges().empty());
}

// A destination on another file system, without room for the file: refused before a byte is
// copied, with the missing amount in the log and in the session's report; the data file stays,
// and once there is room the next attempt copies it over without fetching anything again.
TEST_F(DownloadControllerTest, ACopyToAnotherFileSystemWithoutRoomSaysHowMuchIsMissingAndKeepsTheBytes) {
  // A memory file system: never the one the temporary folder is on.
  zeftest::TempFolder elsewhere("zef-dest", "/dev/shm");
  request.destFolder = elsewhere.path();
  const uint64_t size = body.size();
  std::vector<std::string> asked;
  {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    controller.freeSpace = [&](const std::string& folder) -> std::optional<uint64_t> {
      asked.push_back(folder);
      return size - 1000;
    };
    EXPECT_FALSE(controller.Download(&request));
    const std::string shown = request.destFolder.substr(0, request.destFolder.size() - 1);
    EXPECT_EQ(controller.LastSession().failure.text, "Disk full: 0.01 MB more needed in " + shown);
    controller.Stop();
  }
  EXPECT_EQ(asked, std::vector<std::string>{request.destFolder});
  EXPECT_TRUE(Logged("***Not enough free space to join " + request.destFolder + kName + ": " + std::to_string(size) +
                     " bytes needed, " + std::to_string(size - 1000) + " free, 1000 bytes missing"));
  EXPECT_TRUE(fs::is_empty(request.destFolder));
  EXPECT_EQ(TestTempFolder::Read(DataPath()), body);

  server.ClearLog();
  {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    controller.freeSpace = [&](const std::string&) -> std::optional<uint64_t> { return size; };
    EXPECT_TRUE(controller.Download(&request));
    EXPECT_EQ(controller.LastSession().failure.text, "");
    controller.Stop();
  }
  EXPECT_TRUE(Output() == body);
  EXPECT_TRUE(Ranges().empty());
  EXPECT_FALSE(fs::exists(DataPath()));
  EXPECT_FALSE(fs::exists(request.destFolder + "." + kName + ".joining"));
}

// A temporary folder without room for the file: the data file's reservation finds it before the
// first byte, the session says at once how much is missing, and nothing is asked of the server
// but the check. Once there is room the download runs, each byte sent once.
TEST_F(DownloadControllerTest, AFullDiskIsReportedBeforeTheFirstByteAndTheDownloadRunsOnceThereIsRoom) {
  const uint64_t size = body.size();
  const uint64_t room = 1200000;
  auto space = std::make_shared<platform::SpaceAllowance>(room);
  auto attempt = [&](bool expected) {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    controller.partFileSpace = space;
    EXPECT_EQ(controller.Download(&request), expected);
    const std::string failure = controller.LastSession().failure.text;
    controller.Stop();
    return failure;
  };
  const std::string full = DiskFullText(request.tempFolder, size - room);
  EXPECT_EQ(full.rfind("Disk full: 1.86 MB more needed in ", 0), 0u) << full;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(attempt(false), full);
    EXPECT_TRUE(Ranges().empty());
    EXPECT_TRUE(Logged("***Not enough free space for " + DataPath() + ": " + std::to_string(size) + " bytes needed, " +
                       std::to_string(size - room) + " bytes missing"))
        << testing::PrintToString(Messages());
    EXPECT_FALSE(fs::exists(DataPath()));
    EXPECT_FALSE(fs::exists(StatePath()));
  }

  space->Set(size);
  // The checks of the refused attempts may still be on their way out: wait until the server is
  // quiet before counting what the next attempt costs it.
  uint64_t sentBefore = server.BodyBytesSent();
  ASSERT_TRUE(WaitUntil([&] {
    std::this_thread::sleep_for(200ms);
    const uint64_t now = server.BodyBytesSent();
    return std::exchange(sentBefore, now) == now;
  }));
  server.ClearLog();
  EXPECT_EQ(attempt(true), "");
  EXPECT_TRUE(Output() == body);
  // The check asks for one byte; every other byte is sent once.
  EXPECT_EQ(server.BodyBytesSent() - sentBefore, size + 1);
}

// The kernel's own file systems, of fixed sizes (needs the right to mount): one with room for the
// file and a mebibyte more holds the whole download, state and log included, and the installer
// appears in it; one with less refuses before the first byte with how much is missing.
TEST_F(DownloadControllerTest, ADiskWithRoomForTheFileAndOneMebibyteMoreIsEnough) {
  auto run = [](const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = fs::exists("/usr/bin/" + tool) ? "/usr/bin/" + tool : "/bin/" + tool;
    const int pid = zeftest::SpawnProgram(path, args);
    return pid > 0 && zeftest::WaitChild(pid) == 0;
  };
  const std::string mountPoint = temp.path() + "small/";
  fs::create_directory(mountPoint);
  const uint64_t size = body.size();
  const uint64_t room = size + 1024 * 1024;
  if (!run("mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(room) + ",mode=0700", "zef-small-disk", mountPoint}))
    GTEST_SKIP() << "no small file system could be mounted here (mounting needs root)";
  struct Unmount {
    std::function<bool(const std::string&, const std::vector<std::string>&)> run;
    std::string point;
    ~Unmount() {
      g_DownloadLog.Close();
      run("umount", {"-l", point});
    }
  } unmount{run, mountPoint};
  request.tempFolder = mountPoint + "tmp/";
  request.destFolder = mountPoint + "dest/";
  fs::create_directory(request.tempFolder);
  fs::create_directory(request.destFolder);
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);

  // Less than the file's size left: refused at once.
  fs::remove(request.destFolder + kName);
  TestTempFolder::Write(mountPoint + "filler", std::string(2 * 1024 * 1024, 'f'));
  const uint64_t free = fs::space(mountPoint).available;
  ASSERT_LT(free, size);
  CleanFolder(request.tempFolder);
  server.ClearLog();
  g_StopDownload = 0;
  g_DownloadLog.Close();
  CDownloadController controller;
  EXPECT_FALSE(controller.Download(&request));
  const std::string failure = controller.LastSession().failure.text;
  controller.Stop();
  EXPECT_EQ(failure.rfind("Disk full: ", 0), 0u) << failure;
  EXPECT_NE(failure.find(" MB more needed in " + mountPoint + "tmp"), std::string::npos) << failure;
  EXPECT_TRUE(Ranges().empty());
  EXPECT_FALSE(fs::exists(DataPath()));
}

// The demo product server's installer of `size` bytes (tools/product_server_main.cpp).
std::string ProductServerInstaller(const std::string& name, uint64_t size) {
  std::string body = "#!/bin/sh\necho '" + name + ": demo installer downloaded by Zef Download Manager'\nexit 0\n";
  uint32_t x = 2463534242u;
  while (body.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    body += static_cast<char>('a' + x % 26);
    if (body.size() % 64 == 0) body.back() = '\n';
  }
  body.resize(size);
  return body;
}

// A download killed under the part-file layout (a real run, kept in testdata/part_file_layout):
// its counted bytes move into the data file once, the part files go, and the download goes on
// from the recorded counts; bytes past a count are fetched again, never trusted.
TEST_F(DownloadControllerTest, ADownloadLeftByThePartFileLayoutResumesFromItsCountedBytes) {
  const std::string installer = ProductServerInstaller(kName, 64000);
  server.SetFile(kPath, installer, "\"demo-64000\"");
  for (const auto& entry : fs::directory_iterator(ZEF_PART_FILE_LAYOUT_DIR))
    if (entry.path().filename() != "README") fs::copy_file(entry.path(), request.tempFolder + entry.path().filename().string());
  const std::map<uint32_t, int32_t> recorded = RecordedSizes(4);
  ASSERT_EQ(recorded, (std::map<uint32_t, int32_t>{{0, 8089}, {1, 7949}, {2, 0}, {3, 0}}));
  EXPECT_FALSE(CResumeStateFile(StatePath(), kName).HoldsDataFile());

  // The first attempt moves the bytes, then the server refuses every range.
  HttpTestServer::Faults checkAnswered;
  checkAnswered.remaining = 1;
  server.SetFaults(kPath, checkAnswered);
  HttpTestServer::Faults refused;
  refused.status = 404;
  server.QueueFaults(kPath, refused);
  EXPECT_FALSE(RunDownload());
  EXPECT_TRUE(Logged("#####16038 bytes of Quorvel.exe moved from its part files into " + DataPath()))
      << testing::PrintToString(Messages());
  EXPECT_TRUE(CResumeStateFile(StatePath(), kName).HoldsDataFile());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(Part(4, i))) << i;
  const std::string data = TestTempFolder::Read(DataPath());
  ASSERT_EQ(data.size(), installer.size());
  EXPECT_TRUE(data.substr(0, 8089) == installer.substr(0, 8089));
  EXPECT_TRUE(data.substr(16000, 7949) == installer.substr(16000, 7949));
  EXPECT_EQ(data.substr(8090, 16000 - 8090), std::string(16000 - 8090, '\0')) << "uncounted bytes were moved";

  // The next attempt finds the data file and asks only for what was never counted.
  server.ClearFaults(kPath);
  server.ClearLog();
  g_DownloadLog.Close();
  fs::remove(request.tempFolder + "zefdownloader.log");
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == installer);
  EXPECT_EQ(SortedRanges(),
            (std::vector<std::string>{"bytes=23949-31999", "bytes=32000-47999", "bytes=48000-63999", "bytes=8089-15999"}));
  for (const std::string& m : Messages()) EXPECT_EQ(m.find("moved from its part files"), std::string::npos) << m;
}

TEST_F(DownloadControllerTest, ResumeAfterTheProcessWasKilledAsksOnlyForMissingBytes) {
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 256 * 1024;
  server.SetFaults(kPath, slow);
  // The bench harness runs one Download in a process of its own.
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  // Killed once every segment's progress is on record.
  const bool recorded = WaitUntil([&] {
    for (auto [i, size] : RecordedSizes(4))
      if (size <= 0) return false;
    return true;
  });
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  ASSERT_TRUE(recorded);

  const std::map<uint32_t, int32_t> recordedSizes = RecordedSizes(4);
  server.ClearFaults(kPath);
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_TRUE(Logged("Start resume download for file Quorvel.exe"));
  EXPECT_EQ(SortedRanges(), RangesPast(recordedSizes));
}

// A process held (SIGSTOP) and then continued: what arrived meanwhile is no burst of speed. Every
// rate reported stays near the real one, which the server's throttle fixes.
TEST_F(DownloadControllerTest, TheRateAfterTheProcessWasHeldIsTheRealOne) {
  constexpr double kServerKBps = 4 * 32;  // four connections of 32 KiB/s each
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 32 * 1024;
  server.SetFaults(kPath, slow);
  zeftest::PipedProgram fetch({ZEF_FETCH_PATH, kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_TRUE(fetch.Started());
  // Rates as reported, each with whether it came after the hold.
  std::vector<std::pair<double, bool>> rates;
  bool held = false;
  while (std::optional<std::string> line = fetch.ReadLine(60s)) {
    double rate = 0;
    unsigned long long downloaded = 0, total = 0;
    if (std::sscanf(line->c_str(), "progress %llu/%llu bytes %lf KB/s", &downloaded, &total, &rate) != 3) continue;
    rates.emplace_back(rate, held);
    if (!held && rate > 0) {
      // Held until a backlog waits in the sockets: they are full (the server has sent nothing for a
      // second; its throttle sends every 20 ms) or hold eight seconds of what it owes.
      ASSERT_TRUE(zeftest::HoldChild(fetch.Pid()));
      const uint64_t atHold = server.BodyBytesSent();
      uint64_t sent = atHold;
      const bool backlog = WaitUntil(
          [&] {
            std::this_thread::sleep_for(1s);
            const uint64_t now = server.BodyBytesSent();
            return std::exchange(sent, now) == now || now - atHold >= static_cast<uint64_t>(8 * kServerKBps * 1024);
          },
          120s);
      ASSERT_TRUE(zeftest::ContinueChild(fetch.Pid()));
      ASSERT_TRUE(backlog) << "the server kept sending to a held process";
      held = true;
    }
  }
  ASSERT_EQ(fetch.WaitFor(60s), std::optional<int>(0));
  ASSERT_TRUE(held) << "no rate was reported before the download ended";
  size_t after = 0;
  std::string seen;
  for (const auto& [rate, afterHold] : rates) seen += std::to_string(rate) + (afterHold ? " after, " : " before, ");
  SCOPED_TRACE(seen);
  // The last reading is left out: it covers the short tick in which the last pieces end, and the
  // held backlog shows, if at all, right after the hold.
  ASSERT_FALSE(rates.empty());
  rates.pop_back();
  for (const auto& [rate, afterHold] : rates) {
    after += afterHold;
    // Well above what the throttle lets through on a loaded machine, well below a burst.
    EXPECT_LT(rate, 1.5 * kServerKBps) << (afterHold ? "after" : "before") << " the hold";
  }
  EXPECT_GE(after, 2u);
}

// Bytes written but not yet flushed when the process is killed are still in the system's cache: a
// resume in the same boot keeps them (the counts saved every quarter second say how far), while one
// after a restart trusts only the flushed counts of the resume state. The restart is a copy of an
// ext4 image taken right after the kill, which holds only what reached the device, mounted under
// another boot id; the small file of counts is put into it as well (it may reach the disk when the
// data does not). Needs the right to mount loop devices.
TEST_F(DownloadControllerTest, UnflushedBytesAreKeptAfterAKillAndNeverTrustedAfterARestart) {
  auto run = [](const std::string& tool, const std::vector<std::string>& args) {
    std::string path;
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
      if (path.empty() && fs::exists(folder + tool)) path = folder + tool;
    const int pid = path.empty() ? -1 : zeftest::SpawnProgram(path, args);
    return pid > 0 && zeftest::WaitChild(pid) == 0;
  };
  const std::string image = temp.path() + "disk.img";
  const std::string copy = temp.path() + "copy.img";
  const std::string live = temp.path() + "live/";
  const std::string restarted = temp.path() + "restarted/";
  fs::create_directory(live);
  fs::create_directory(restarted);
  TestTempFolder::Write(image, "");
  fs::resize_file(image, 64u << 20);
  if (!run("mkfs.ext4", {"-q", "-F", image}) || !run("mount", {"-o", "loop", image, live}))
    GTEST_SKIP() << "no ext4 image could be mounted on a loop device here (needs root and mkfs.ext4)";
  struct Unmount {
    std::function<bool(const std::string&, const std::vector<std::string>&)> run;
    std::vector<std::string> points;
    ~Unmount() {
      // The download log is the process's own and may still be open in one of them.
      g_DownloadLog.Close();
      for (const std::string& point : points) run("umount", {"-l", point});
    }
  } unmount{run, {live}};

  request.tempFolder = live + "tmp/";
  request.destFolder = live + "dest/";
  fs::create_directory(request.tempFolder);
  fs::create_directory(request.destFolder);
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 256 * 1024;  // about 3 s per segment
  server.SetFaults(kPath, slow);
  const std::string countsPath = UnflushedCountsName(request.tempFolder, kName);
  const CUnflushedCounts counts(countsPath, kName, platform::BootId());
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  // Killed between two flushes, with written but unflushed bytes in every segment.
  const bool between = WaitUntil([&] {
    const std::vector<uint64_t> written = counts.Load(4);
    const std::map<uint32_t, int32_t> flushed = RecordedSizes(4);
    if (written.size() != 4) return false;
    for (uint32_t i = 0; i < 4; ++i)
      if (flushed.at(i) <= 0 || written[i] < static_cast<uint64_t>(flushed.at(i)) + 32 * 1024) return false;
    return true;
  });
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  fs::copy_file(image, copy);
  ASSERT_TRUE(between) << "never caught between two flushes";
  const std::map<uint32_t, int32_t> flushed = RecordedSizes(4);
  const std::vector<uint64_t> written = counts.Load(4);
  ASSERT_EQ(written.size(), 4u);
  std::map<uint32_t, int32_t> writtenSizes;
  for (uint32_t i = 0; i < 4; ++i) writtenSizes[i] = static_cast<int32_t>(written[i]);
  server.ClearFaults(kPath);

  // After a restart: the device's copy lacks the unflushed bytes; only the flushed counts count.
  ASSERT_TRUE(run("mount", {"-o", "loop", copy, restarted}));
  unmount.points.push_back(restarted);
  const std::string liveTemp = request.tempFolder;
  request.tempFolder = restarted + "tmp/";
  request.destFolder = restarted + "dest/";
  fs::copy_file(countsPath, UnflushedCountsName(request.tempFolder, kName), fs::copy_options::overwrite_existing);
  uint64_t lost = 0;
  for (uint32_t i = 0; i < 4; ++i) lost += written[i] - std::min<uint64_t>(written[i], OnDisk(4, i));
  EXPECT_GT(lost, 0u) << "every written byte reached the device: nothing was lost to try";
  server.ClearLog();
  {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    controller.bootId = [] { return std::string("a-later-boot"); };
    EXPECT_TRUE(controller.Download(&request));
    controller.Stop();
  }
  EXPECT_TRUE(Output() == body) << "the installer differs from the server's file after a restart";
  EXPECT_EQ(SortedRanges(), RangesPast(flushed));

  // The same boot: the system still holds every written byte, and none is fetched again.
  request.tempFolder = liveTemp;
  request.destFolder = live + "dest/";
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body) << "the installer differs from the server's file after a kill";
  EXPECT_EQ(SortedRanges(), RangesPast(writtenSizes));
  EXPECT_TRUE(LoggedBetween("#####", " bytes of Quorvel.exe written but not flushed before the last stop are kept: saved in "
                                     "this boot"));
}

// The extra pieces of shared work have their written counts saved beside the resume state as the
// plan's ranges do: a resume in the same boot keeps what such a piece wrote before a kill.
TEST_F(DownloadControllerTest, BytesWrittenIntoAnExtraPieceBeforeAKillAreKept) {
  LeavePartialDownload();
  const std::map<uint32_t, int32_t> flushed = RecordedSizes(4);
  const SegmentRange last = SplitSegment(static_cast<uint32_t>(body.size()), 4, 3);
  // The last range cut as a worker done first cuts it, and 100,000 bytes of the new piece written
  // into the data file, neither flushed nor counted in the state.
  const int64_t cut = last.start + 512 * 1024;
  ASSERT_LT(flushed.at(3), cut - last.start);
  ASSERT_TRUE(CResumeStateFile(StatePath(), kName).WriteSplit(4, 3, last.start, cut - 1, 4, cut, last.end, 1));
  const int64_t written = 100000;
  {
    std::fstream data(DataPath(), std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(cut);
    data.write(body.data() + cut, written);
    ASSERT_TRUE(data.good());
  }
  std::vector<uint64_t> counts;
  for (uint32_t i = 0; i < 4; ++i) counts.push_back(static_cast<uint64_t>(flushed.at(i)));
  counts.push_back(written);
  ASSERT_TRUE(CUnflushedCounts(UnflushedCountsName(request.tempFolder, kName), kName, platform::BootId()).Save(4, counts));

  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < 3; ++i) {
    const SegmentRange r = SplitSegment(static_cast<uint32_t>(body.size()), 4, i);
    expected.push_back("bytes=" + std::to_string(r.start + flushed.at(i)) + "-" + std::to_string(r.end));
  }
  expected.push_back("bytes=" + std::to_string(last.start + flushed.at(3)) + "-" + std::to_string(cut - 1));
  expected.push_back("bytes=" + std::to_string(cut + written) + "-" + std::to_string(last.end));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedRanges(), expected);
}

// The state is saved at each checkpoint of a part file, so a kill costs at most the bytes of one
// checkpoint (a second of transfer here) and the state never claims a byte the part file lacks.
TEST_F(DownloadControllerTest, AKilledDownloadsStateTrailsItsPartFilesByOneCheckpointAtMost) {
  constexpr uint64_t kRate = 128 * 1024;
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = kRate;  // about 6 s per segment
  server.SetFaults(kPath, slow);
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  // Killed some 3.5 s into the transfer, well past the first second.
  const bool reached = WaitUntil([&] {
    for (uint32_t i = 0; i < 4; ++i)
      if (OnDisk(4, i) < kRate * 7 / 2) return false;
    return true;
  });
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  ASSERT_TRUE(reached);

  for (auto [i, recorded] : RecordedSizes(4)) {
    const uint64_t onDisk = OnDisk(4, i);
    EXPECT_GT(recorded, 0) << i;
    EXPECT_LE(static_cast<uint64_t>(recorded), onDisk) << i;
    // A second of transfer, and as much again for a loaded machine.
    EXPECT_LE(onDisk - static_cast<uint64_t>(recorded), 2 * kRate) << "segment " << i << ": " << onDisk << " bytes on disk, "
                                                                  << recorded << " recorded";
  }
  server.ClearFaults(kPath);
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
}

// A server that goes quiet (as one that limits its rate does between bursts) has what it sent
// recorded at once: a kill during the silence costs nothing.
TEST_F(DownloadControllerTest, AServerGoneQuietHasEverythingItSentRecorded) {
  HttpTestServer::Faults stall;
  stall.stallAfterBytes = 100000;
  server.SetFaults(kPath, stall);
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  const bool recorded = WaitUntil([&] {
    for (auto [i, size] : RecordedSizes(4))
      if (size != 100000) return false;
    return true;
  });
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  server.ReleaseStalls();
  EXPECT_TRUE(recorded) << "recorded while the server was quiet: " << ::testing::PrintToString(RecordedSizes(4));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(OnDisk(4, i), 100000u) << i;
}

// However a transfer ends (a stop while bytes flow, while paused, while the server is silent), the
// state records exactly the bytes in every part file, and a resume asks for none of them again.
TEST_F(DownloadControllerTest, AStoppedTransferRecordsEveryByteItWrote) {
  for (LiveMode mode : {LiveMode::Flowing, LiveMode::Paused, LiveMode::Stalled}) {
    SCOPED_TRACE(LiveModeName(mode));
    std::unique_ptr<BackgroundDownload> live = StartLiveTransfer(mode);
    ASSERT_TRUE(live);
    ++g_StopDownload;
    live->controller.Stop();
    EXPECT_FALSE(live->Finish());
    live.reset();

    std::map<uint32_t, int32_t> onDisk;
    for (uint32_t i = 0; i < 4; ++i) onDisk[i] = static_cast<int32_t>(OnDisk(4, i));
    EXPECT_EQ(RecordedSizes(4), onDisk);

    server.ReleaseStalls();
    server.ClearFaults(kPath);
    server.ClearLog();
    ASSERT_TRUE(RunDownload());
    EXPECT_EQ(Output(), body);
    EXPECT_EQ(SortedRanges(), RangesPast(onDisk));
    fs::remove(request.destFolder + kName);
  }
}

// A part file whose flush fails (a disk that cannot take the data) counts nothing of it: the
// attempt fails, nothing of it is recorded, and the next attempt rebuilds the file from the server.
TEST_F(DownloadControllerTest, AFailedFlushRecordsNothingAndTheNextAttemptCompletes) {
  bool filtered = false;
  bool downloaded = true;
  std::thread attempt([&] {
    // Only this attempt's threads see the failing disk.
    if (!(filtered = zeftest::FailDataSyncsOnThisThread(EIO))) return;
    downloaded = RunDownload();
  });
  attempt.join();
  ASSERT_TRUE(filtered);
  EXPECT_FALSE(downloaded);
  EXPECT_FALSE(OutputExists());
  uint64_t written = 0;
  for (auto [i, recorded] : RecordedSizes(4)) {
    EXPECT_EQ(recorded, 0) << i;
    written += OnDisk(4, i);
  }
  EXPECT_GT(written, 0u);
  EXPECT_TRUE(LoggedBetween("***Part file " + DataPath(),
                            " could not be written to the disk: Input/output error; it is counted up to byte 0 "));

  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
}

// Paused for 3 s in the middle of a transfer that needs about 8 s per segment: no part file moves,
// then Resume completes the file. With a server that closes connections its client has not read
// from for a second, every worker finds its connection gone and reopens its range where it stood.
TEST_F(DownloadControllerTest, PauseHoldsEveryPartStillAndResumeCompletes) {
  for (bool serverClosesIdle : {false, true}) {
    SCOPED_TRACE(serverClosesIdle ? "server closes idle connections" : "connections stay open");
    ASSERT_TRUE(CleanFolder(request.tempFolder));
    fs::remove(request.destFolder + kName);
    server.ClearLog();
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = 96 * 1024;
    if (serverClosesIdle) slow.sendTimeoutMs = 1000;
    server.SetFaults(kPath, slow);
    g_StopDownload = 0;
    g_DownloadLog.Close();
    RecordingClient client;
    BackgroundDownload download(request, &client);
    CDownloadController& controller = download.controller;

    auto partSizes = [&] {
      std::vector<uint64_t> sizes;
      for (uint32_t i = 0; i < 4; ++i) sizes.push_back(OnDisk(4, i));
      return sizes;
    };
    // Paused once every segment has bytes and the progress reports have begun.
    ASSERT_TRUE(WaitUntil([&] {
      for (uint64_t size : partSizes())
        if (size == 0) return false;
      return !client.ProgressCalls().empty();
    }));
    controller.threadPool->SuspendAll();
    const std::vector<uint64_t> atPause = partSizes();
    // A write under way when the pause came may still land, one body buffer at most: the pause
    // holds from the first quarter second in which nothing moved (each segment gets some 24 KiB in
    // that time while it runs).
    constexpr uint64_t kOneWrite = 256 * 1024;
    std::vector<uint64_t> paused = atPause;
    ASSERT_TRUE(WaitUntil([&] {
      std::this_thread::sleep_for(250ms);
      const std::vector<uint64_t> now = partSizes();
      const bool still = now == paused;
      paused = now;
      return still;
    })) << "the part files never stood still after the pause";
    for (uint32_t i = 0; i < 4; ++i) {
      ASSERT_GE(paused[i], atPause[i]) << "segment " << i << " lost its bytes";
      ASSERT_LE(paused[i] - atPause[i], kOneWrite) << "segment " << i << " went on after the pause";
    }
    const size_t progressCalls = client.ProgressCalls().size();
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(partSizes(), paused) << "a part file grew " << (i + 1) * 100 << " ms into the pause";
    }
    // How soon the server gives up on a silent client depends on how much the socket buffers took
    // in; the pause lasts until it has, however long that is.
    if (serverClosesIdle) {
      ASSERT_TRUE(server.WaitForIdleCloses(1, 60000)) << "the server never closed a paused connection";
      ASSERT_EQ(partSizes(), paused) << "a part file grew while waiting for the server to close";
    }
    EXPECT_LT(controller.Percent(), 100u);
    EXPECT_EQ(download.Result(), -1) << "the download ended while paused";
    // Ticks go on while paused and report the held total; after the first (whose period may
    // reach back before the pause) the rate is 0. On a loaded machine the tick may come late.
    ASSERT_TRUE(WaitUntil([&] { return client.ProgressCalls().size() > progressCalls; })) << "no tick while paused";
    ASSERT_EQ(partSizes(), paused) << "a part file grew while waiting for a tick";
    const auto calls = client.ProgressCalls();
    uint64_t heldTotal = 0;
    for (uint64_t size : paused) heldTotal += size;
    for (size_t i = progressCalls; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].downloaded, heldTotal);
      if (i > progressCalls) {
        EXPECT_EQ(calls[i].rate, 0.0);
      }
    }

    controller.threadPool->ResumeAll();
    EXPECT_TRUE(download.Finish());
    EXPECT_EQ(Output(), body);
    const size_t rangedRequests = server.RequestsFor(kPath).size() - 1;  // the check is the first
    if (serverClosesIdle) {
      EXPECT_GT(rangedRequests, 4u) << "no connection was closed during the pause";
    } else {
      EXPECT_EQ(rangedRequests, 4u);
    }
    controller.Stop();
  }
  server.ClearFaults(kPath);
}

TEST_F(DownloadControllerTest, StopInALiveTransferIsQuickAndDownloadFails) {
  for (LiveMode mode : {LiveMode::Flowing, LiveMode::Paused, LiveMode::Stalled}) {
    SCOPED_TRACE(LiveModeName(mode));
    std::unique_ptr<BackgroundDownload> live = StartLiveTransfer(mode);
    ASSERT_TRUE(live);

    const auto start = std::chrono::steady_clock::now();
    ++g_StopDownload;
    EXPECT_FALSE(live->controller.Stop());
    const auto took = std::chrono::steady_clock::now() - start;
    // Far below the pool's 30-second bound: every step Stop waits for is abortable.
    EXPECT_LT(took, 10s);
    std::printf("Stop took %lld ms (%s)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                LiveModeName(mode));
    EXPECT_FALSE(live->Finish());
    EXPECT_TRUE(live->controller.Stop());  // a second Stop has nothing to do
    live.reset();
    EXPECT_FALSE(OutputExists());
  }
  server.ReleaseStalls();
}

// A file that names no version comes over one connection; when the server closes it during a pause,
// the bytes asked for afterwards might be of a file replaced meanwhile: the transfer ends there, and
// the next attempt fetches the file again from byte 0 instead of continuing it.
TEST_F(DownloadControllerTest, AConnectionClosedDuringAPauseIsNotContinuedWithoutAVersion) {
  server.SetFile(kPath, body, "");
  HttpTestServer::Faults slow;
  slow.bytesPerSecond = 96 * 1024;
  slow.sendTimeoutMs = 1000;
  server.SetFaults(kPath, slow);
  g_StopDownload = 0;
  g_DownloadLog.Close();
  {
    BackgroundDownload download(request);
    ASSERT_TRUE(WaitUntil([&] { return OnDisk(1, 0) > 0; }));
    download.controller.threadPool->SuspendAll();
    ASSERT_TRUE(server.WaitForIdleCloses(1, 60000)) << "the server never closed the paused connection";
    download.controller.threadPool->ResumeAll();
    EXPECT_FALSE(download.Finish());
  }
  EXPECT_EQ(Ranges().size(), 1u) << "the range was continued after the pause";
  EXPECT_FALSE(OutputExists());

  server.ClearFaults(kPath);
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=0-" + std::to_string(body.size() - 1)});
}

TEST_F(DownloadControllerTest, NoRequestAndNoDownloadDoNothing) {
  CDownloadController controller;
  RecordingClient client;
  controller.client = &client;
  EXPECT_TRUE(CDownloadController().Stop());
  EXPECT_FALSE(controller.Download(nullptr));
  EXPECT_TRUE(client.Percents().empty());
  EXPECT_FALSE(controller.Stop());
  EXPECT_TRUE(controller.Stop());
}

TEST_F(DownloadControllerTest, NginxAsTheProxyServesARangedDownload) {
  if (zeftest::NginxServer::Binary().empty()) GTEST_SKIP() << "nginx is not installed";
  TestTempFolder root;
  TestTempFolder::Write(root.path() + kName, body);
  zeftest::NginxServer nginx(root.path());
  ASSERT_TRUE(nginx.Running()) << nginx.Failure();
  home.Set("http_proxy", "http://" + nginx.ProxyText() + "/");

  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  for (uint32_t i = 0; i < 4; ++i) {
    const SegmentRange r = SplitSegment(static_cast<uint32_t>(body.size()), 4, i);
    const std::string range = "bytes=" + std::to_string(r.start) + "-" + std::to_string(r.end);
    EXPECT_TRUE(nginx.WaitForAccessLog("|" + range + "|206|", 10000)) << range << "\n" << nginx.AccessLog();
  }
}

// An https address: nginx with TLS on loopback, its certificate issued by a test authority that the
// build's test settings name. Without that authority, or for another host name, nothing is fetched.
TEST_F(DownloadControllerTest, AnHttpsAddressIsVerifiedAndNeverFallsBackToPlainHttp) {
  if (zeftest::NginxServer::Binary().empty()) GTEST_SKIP() << "nginx is not installed";
  TestTempFolder certs;
  std::string failure;
  std::optional<zeftest::TestCertificates> made = zeftest::MakeTestCertificates(certs.path(), "localhost", failure);
  if (!made) GTEST_SKIP() << failure;
  TestTempFolder root;
  TestTempFolder::Write(root.path() + kName, body);
  zeftest::NginxServer nginx(root.path(), "localhost", zeftest::NginxTls{made->certificateFile, made->keyFile});
  ASSERT_TRUE(nginx.Running()) << nginx.Failure();
  home.Set("http_proxy", std::nullopt);
  const std::string port = std::to_string(nginx.Port());

  home.Set("ZEF_TEST_CA_FILE", made->caFile);
  request.sourceAddress = "https://localhost:" + port + kPath;
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(Output(), body);
  for (uint32_t i = 0; i < 4; ++i) {
    const SegmentRange r = SplitSegment(static_cast<uint32_t>(body.size()), 4, i);
    const std::string range = "bytes=" + std::to_string(r.start) + "-" + std::to_string(r.end);
    EXPECT_TRUE(nginx.WaitForAccessLog("|" + range + "|206|", 10000)) << range << "\n" << nginx.AccessLog();
  }

  struct Case {
    const char* what;
    std::optional<std::string> caFile;
    std::string host;
  };
  for (const Case& c : {Case{"the system's store only", std::nullopt, "localhost"},
                        Case{"another host name", made->caFile, "127.0.0.1"}}) {
    CleanFolder(request.tempFolder);
    fs::remove(request.destFolder + kName);
    home.Set("ZEF_TEST_CA_FILE", c.caFile);
    request.sourceAddress = "https://" + c.host + ":" + port + kPath;
    const size_t served = nginx.AccessLog().size();
    SessionReport report;
    EXPECT_FALSE(RunDownload(nullptr, &report)) << c.what;
    EXPECT_EQ(report.failure, FailureReason("The server's certificate is not trusted", true)) << c.what;
    EXPECT_FALSE(OutputExists()) << c.what;
    EXPECT_TRUE(Logged("***Certificate of " + c.host + ":" + port +
                       " not trusted (or not issued for this host name); nothing is fetched from it, and never over "
                       "plain HTTP "))
        << c.what;
    EXPECT_EQ(nginx.AccessLog().size(), served) << c.what << ": " << nginx.AccessLog().substr(served);
  }
}

// One fast connection among three slow ones, as when one route to the server is better: the
// server sends the range from byte 0 sixteen times as fast as the others, 1 MiB/s.
class SharedWorkTest : public DownloadControllerTest {
 protected:
  void SetUp() override {
    DownloadControllerTest::SetUp();
    server.SetFile(kPath, big, "\"v2\"");
    HttpTestServer::Faults skew;
    skew.bytesPerSecond = 1024 * 1024;
    skew.bytesPerSecondFromZero = 16 * 1024 * 1024;
    server.SetFaults(kPath, skew);
  }
  int32_t ExtraParts() const { return CResumeStateFile(StatePath(), kName).ExtraParts(); }
  // A resume from `plan` asks once for the rest of each piece that lacks bytes: from its recorded
  // count on, or later where bytes written but not flushed before a kill in this boot are kept.
  ::testing::AssertionResult AsksOnlyForWhatPiecesLack(const ResumePlan& plan) const {
    std::map<int64_t, int64_t> asked;  // last byte -> first byte
    for (const std::string& r : Ranges()) {
      const size_t dash = r.find('-');
      asked[std::stoll(r.substr(dash + 1))] = std::stoll(r.substr(6, dash - 6));
    }
    size_t lacking = 0;
    for (const ResumeSegment& s : plan.segments) {
      if (s.downloaded == s.assigned) continue;
      ++lacking;
      auto it = asked.find(s.end);
      if (it == asked.end()) return ::testing::AssertionFailure() << "nothing asked for the piece ending at " << s.end;
      if (it->second < s.start + static_cast<int64_t>(s.downloaded))
        return ::testing::AssertionFailure() << "bytes from " << it->second << " asked again, " << s.downloaded << " were counted";
    }
    if (asked.size() != lacking) return ::testing::AssertionFailure() << asked.size() << " ranges for " << lacking << " pieces";
    return ::testing::AssertionSuccess();
  }
  // Every piece of the state's plan, its cut on the alignment, nothing claimed past what `data` (the
  // data file, or what it became) holds.
  ::testing::AssertionResult PiecesAreWhole(const ResumePlan& plan, const std::string& data) const {
    if (plan.segments.size() != 4 + static_cast<size_t>(ExtraParts()))
      return ::testing::AssertionFailure() << plan.segments.size() << " pieces";
    for (size_t i = 4; i < plan.segments.size(); ++i)
      if (plan.segments[i].start % kShareAlignment != 0)
        return ::testing::AssertionFailure() << "piece " << i << " starts at " << plan.segments[i].start;
    for (const ResumeSegment& s : plan.segments)
      if (data.compare(static_cast<size_t>(s.start), s.downloaded, big, static_cast<size_t>(s.start), s.downloaded) != 0)
        return ::testing::AssertionFailure() << "the piece at " << s.start << " claims bytes it lacks";
    return ::testing::AssertionSuccess();
  }

  const std::string big = Pattern(16 * 1024 * 1024 + 5, 2);
};

// The worker done first takes over the far part of a slow range: the new piece is recorded, the
// old range's worker stops at the cut and closes its connection (never more than four bodies on
// their way at once), and the file is whole.
TEST_F(SharedWorkTest, AWorkerDoneFirstTakesOverTheFarPartOfASlowRange) {
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == big);
  ASSERT_GE(ExtraParts(), 1);
  std::optional<ResumePlan> plan = ReadResumePlan(CResumeStateFile(StatePath(), kName));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(PiecesAreWhole(*plan, Output()));
  for (const ResumeSegment& s : plan->segments) EXPECT_EQ(s.downloaded, s.assigned) << s.start;
  EXPECT_GT(Ranges().size(), 4u);
  EXPECT_LE(server.PeakBodiesAtOnce(), 4u);
  // The counts of written bytes saved during the run cover the extra pieces as well.
  const std::vector<uint64_t> written =
      CUnflushedCounts(UnflushedCountsName(request.tempFolder, kName), kName, platform::BootId()).Load(4, ExtraParts());
  ASSERT_EQ(written.size(), plan->segments.size());
  EXPECT_TRUE(std::any_of(written.begin() + 4, written.end(), [](uint64_t w) { return w > 0; }));
  bool logged = false;
  for (const std::string& m : Messages()) logged = logged || m.find("are shared out as piece") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A kill, or a Stop, right after a cut leaves a state whose pieces add up and claim only bytes on
// the disk; the next run asks for exactly what each piece lacks and the file is whole.
TEST_F(SharedWorkTest, AKillOrAStopRightAfterACutResumesEveryPiece) {
  for (const bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "kill" : "stop");
    CleanFolder(request.tempFolder);
    server.ClearLog();
    // Slower ranges than above: on a loaded machine they are still worth sharing long after the
    // fast one is done, and the run does not end before a cut.
    HttpTestServer::Faults skew;
    skew.bytesPerSecond = 512 * 1024;
    skew.bytesPerSecondFromZero = 16 * 1024 * 1024;
    server.SetFaults(kPath, skew);
    if (kill) {
      const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
      ASSERT_GT(pid, 0);
      const bool cut = WaitUntil([&] { return ExtraParts() >= 1; });
      zeftest::KillChild(pid);
      zeftest::WaitChild(pid);
      ASSERT_TRUE(cut);
    } else {
      g_StopDownload = 0;
      BackgroundDownload live(request);
      const bool cut = WaitUntil([&] { return ExtraParts() >= 1; });
      ++g_StopDownload;
      live.controller.Stop();
      EXPECT_FALSE(live.Finish());
      ASSERT_TRUE(cut);
    }
    std::optional<ResumePlan> plan = ReadResumePlan(CResumeStateFile(StatePath(), kName));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(PiecesAreWhole(*plan, TestTempFolder::Read(DataPath())));

    HttpTestServer::Faults fast;  // no range is worth sharing now
    server.SetFaults(kPath, fast);
    server.ClearLog();
    ASSERT_TRUE(RunDownload());
    EXPECT_TRUE(Output() == big);
    EXPECT_TRUE(AsksOnlyForWhatPiecesLack(*plan));
    SetUp();
  }
}

// A file digested while it arrives, large enough to be fetched in file order: 128 MiB and an odd
// tail, made from its offsets (so that bytes at a wrong offset never match), with its SHA-256
// announced. Every connection is throttled, so the four run side by side.
class FileOrderTest : public DownloadControllerTest {
 protected:
  static constexpr uint64_t kSize = (uint64_t{128} << 20) + 5;
  static constexpr uint32_t kPieces = 16;

  static void Generate(uint64_t offset, char* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint64_t at = offset + i;
      uint64_t x = (at >> 3) + 0x9E3779B97F4A7C15u;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
      out[i] = static_cast<char>((x ^ (x >> 31)) >> (8 * (at & 7)));
    }
  }
  // The SHA-256 of the generated file, or of the file at `path` (read in slices).
  static platform::Sha256::Digest GeneratedSha256() {
    platform::Sha256 sha;
    std::vector<char> slice(4u << 20);
    for (uint64_t at = 0; at < kSize; at += slice.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(slice.size(), kSize - at));
      Generate(at, slice.data(), n);
      sha.Update(slice.data(), n);
    }
    return sha.Finish();
  }
  static platform::Sha256::Digest FileSha256(const std::string& path) {
    platform::Sha256 sha;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> slice(4u << 20);
    while (file.read(slice.data(), static_cast<std::streamsize>(slice.size())) || file.gcount() > 0)
      sha.Update(slice.data(), static_cast<size_t>(file.gcount()));
    return sha.Finish();
  }

  void SetUp() override {
    DownloadControllerTest::SetUp();
    server.SetGeneratedFile(kPath, kSize, Generate, "\"v4\"", "Repr-Digest: sha-256=:" + Base64Of(digest) + ":\r\n");
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = 8u << 20;
    server.SetFaults(kPath, slow);
  }
  void TearDown() override {
    DownloadControllerTest::TearDown();
    std::error_code ec;
    fs::remove(request.destFolder + kName, ec);
    CleanFolder(request.tempFolder);
  }

  std::optional<ResumePlan> Plan() const { return ReadResumePlan(CResumeStateFile(StatePath(), kName)); }
  // The plan's first pieces are the file-order ones, whatever shared work cut off them later.
  ::testing::AssertionResult InFileOrder(const ResumePlan& plan) const {
    if (plan.count != 4 || plan.segments.size() < kPieces)
      return ::testing::AssertionFailure() << plan.count << " ranges, " << plan.segments.size() << " pieces";
    for (uint32_t j = 0; j < kPieces; ++j) {
      const SegmentRange expected = FileOrderPiece(kSize, kPieces, j, kShareAlignment);
      if (plan.segments[j].start != expected.start || plan.segments[j].end > expected.end)
        return ::testing::AssertionFailure() << "piece " << j << " runs " << plan.segments[j].start << ".."
                                             << plan.segments[j].end;
    }
    return ::testing::AssertionSuccess();
  }
  // Bytes the log says were digested before the last byte arrived; none when it does not say.
  std::optional<uint64_t> DigestedOnTheWay() const {
    for (const std::string& m : Messages()) {
      unsigned long long digested = 0, size = 0;
      char name[32] = {};
      if (std::sscanf(m.c_str(), "#####%llu of %llu bytes of %31s were digested while the download ran", &digested,
                      &size, name) == 3 &&
          size == kSize)
        return digested;
    }
    return std::nullopt;
  }

  const platform::Sha256::Digest digest = GeneratedSha256();
};

// Pieces in file order keep the complete prefix growing, so the digest follows the download and
// most of the file is digested before its last byte arrives (with four equal ranges, only the
// first quarter would be). The pieces reuse the connections of the ranges.
TEST_F(FileOrderTest, AFileDigestedOnTheWayIsFetchedInFileOrderAndLittleIsLeftToDigestAtTheEnd) {
  ASSERT_TRUE(RunDownload());
  EXPECT_EQ(FileSha256(request.destFolder + kName), digest);
  EXPECT_TRUE(Logged("#####Quorvel.exe is fetched in file order: 16 pieces, the first 4 at once"));
  std::optional<ResumePlan> plan = Plan();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(InFileOrder(*plan));
  for (const ResumeSegment& s : plan->segments) EXPECT_EQ(s.downloaded, s.assigned) << s.start;
  EXPECT_LE(server.PeakBodiesAtOnce(), 4u);
  // Each piece after the first four goes out on the connection its worker's finished request left
  // idle: the check's connection and the four ranges', and one more for each range that shared
  // work cut short (its worker closes the connection with the unwanted rest of the answer).
  const size_t cuts = plan->segments.size() - kPieces;
  EXPECT_LE(server.ConnectionCount(), 1 + 4 + cuts) << Ranges().size() << " ranges";
  const std::optional<uint64_t> digested = DigestedOnTheWay();
  ASSERT_TRUE(digested);
  EXPECT_GT(*digested, kSize / 2) << "only " << *digested << " bytes were digested before the last byte";
}

// A download in file order killed with pieces done, under way and waiting resumes from its state:
// only bytes the pieces lack are asked for, and the file is whole.
TEST_F(FileOrderTest, AKilledDownloadInFileOrderResumesEveryPiece) {
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  // Killed once an extra piece has bytes on record: the first pieces are done or under way.
  const bool midway = WaitUntil([&] {
    CResumeStateFile state(StatePath(), kName);
    for (uint32_t i = 4; i < kPieces; ++i)
      if (state.Downloaded(4, i) > 0) return true;
    return false;
  });
  zeftest::KillChild(pid);
  zeftest::WaitChild(pid);
  ASSERT_TRUE(midway);
  std::optional<ResumePlan> plan = Plan();
  ASSERT_TRUE(plan);
  ASSERT_TRUE(InFileOrder(*plan));
  ASSERT_TRUE(std::any_of(plan->segments.begin(), plan->segments.end(),
                          [](const ResumeSegment& s) { return s.downloaded == 0; }));

  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Logged("Start resume download for file Quorvel.exe"));
  EXPECT_EQ(FileSha256(request.destFolder + kName), digest);
  for (const std::string& r : Ranges()) {
    const size_t dash = r.find('-');
    const int64_t first = std::stoll(r.substr(6, dash - 6));
    const int64_t last = std::stoll(r.substr(dash + 1));
    EXPECT_TRUE(std::any_of(plan->segments.begin(), plan->segments.end(),
                            [&](const ResumeSegment& s) {
                              return first >= s.start + static_cast<int64_t>(s.downloaded) && last <= s.end;
                            }))
        << r << " asks for bytes that were kept";
  }
}

}  // namespace
