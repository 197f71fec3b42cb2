#include "app/session_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/session_driver.h"
#include "app/session_link.h"
#include "app/product_urls.h"
#include "app/session_test_fakes.h"
#include "engine/download_controller.h"
#include "engine/engine_globals.h"
#include "engine/resume_state_file.h"
#include "engine/segment_split.h"
#include "support/download_log.h"
#include "tests/child_process.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/other_account.h"
#include "tests/product_log_folder.h"
#include "tests/temp_folder.h"
#include "tests/temp_home.h"

namespace {

TEST(SessionSystem, RealFoldersArePreparedUnderTheHome) {
  ScopedTempHome home;
  std::filesystem::create_directories(home.Home() + "/Desktop");
  FakeWindow window;
  auto controller = std::make_shared<FakeController>();
  CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller, [] { return std::string(); },
                        std::make_shared<CSessionSystem>(), true);
  bool fellBack = true;
  DownloadRequest r = driver.BuildRequest(fellBack);
  EXPECT_EQ(r.tempFolder, home.Home() + "/.local/share/Tarnvale/ZefDownloadTemp/");
  EXPECT_TRUE(std::filesystem::is_directory(r.tempFolder));
  EXPECT_EQ(r.destFolder, home.Home() + "/Desktop/");
  EXPECT_FALSE(fellBack);

  std::filesystem::remove(home.Home() + "/Desktop");
  std::filesystem::create_directories(home.Home() + "/Downloads");
  r = driver.BuildRequest(fellBack);
  EXPECT_FALSE(fellBack);
  EXPECT_EQ(r.destFolder, home.Home() + "/Downloads/");

  std::filesystem::remove(home.Home() + "/Downloads");
  r = driver.BuildRequest(fellBack);
  EXPECT_TRUE(fellBack);
  EXPECT_EQ(r.destFolder, r.tempFolder);
}

// A data folder on a read-only file system: the window and the product log give that as the reason,
// for the folder that could not be made, and nothing is downloaded. The file system is a small tmpfs
// remounted read-only (root cannot be kept out by permissions).
TEST(SessionSystem, AReadOnlyDataFolderIsNamedAsTheReason) {
  auto run = [](const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = std::filesystem::exists("/usr/bin/" + tool) ? "/usr/bin/" + tool : "/bin/" + tool;
    const int pid = zeftest::SpawnProgram(path, args);
    return pid > 0 && zeftest::WaitChild(pid) == 0;
  };
  struct Case {
    const char* name;
    const char* made;    // what the folder already holds before it turns read-only
    const char* failed;  // the folder named in the reason
  };
  const Case cases[] = {
      {"a fresh data folder", "", "/Tarnvale"},
      {"the company folder made earlier", "/Tarnvale", "/Tarnvale/ZefDownloadTemp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempHome home;
    zeftest::ProductLogFolder log;
    const std::string data = home.Root() + "/data";
    std::filesystem::create_directories(data);
    if (!run("mount", {"-t", "tmpfs", "-o", "size=1m,mode=0700", "zef-read-only", data}))
      GTEST_SKIP() << "no file system could be mounted here (mounting needs root)";
    struct Unmount {
      std::function<bool(const std::string&, const std::vector<std::string>&)> run;
      std::string point;
      ~Unmount() { run("umount", {"-l", point}); }
    } unmount{run, data};
    if (*c.made) std::filesystem::create_directories(data + c.made);
    ASSERT_TRUE(run("mount", {"-o", "remount,ro", data}));
    home.Set("XDG_DATA_HOME", data);

    FakeWindow window;
    auto controller = std::make_shared<FakeController>();
    CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller, [] { return std::string(); },
                          std::make_shared<CSessionSystem>(), true);
    EXPECT_FALSE(driver.RunSession());
    const std::string reason = "Cannot write " + data + c.failed + ": Read-only file system";
    EXPECT_EQ(window.statistics, reason);
    EXPECT_EQ(window.state, SessionState::Failed);
    EXPECT_TRUE(controller->requests.empty());
    EXPECT_NE(log.ReadLog().find("Download attempt failed: " + reason), std::string::npos) << log.ReadLog();
  }
}

// The real system, except that opening the installer is only recorded.
class RecordingSystem : public CSessionSystem {
 public:
  platform::shell::OpenOutcome OpenFile(const std::string& path) override {
    opened.push_back(path);
    return {true, ""};
  }
  // The transfer log as it was when the temporary folder was emptied.
  void CleanFolder(const std::string& folder, const std::string& keep) override {
    cleanedLog += zeftest::ReadFile(folder + "zefdownloader.log");
    CSessionSystem::CleanFolder(folder, keep);
  }
  std::vector<std::string> opened;
  std::string cleanedLog;
};

// Without a desktop or a download folder the installer is written into the temporary folder: after
// the download only the installer stays there, not the parts, the state and the log beside it.
TEST(SessionSystem, AnInstallerLeftInTheTemporaryFolderIsAllThatStaysThere) {
  ScopedTempHome home;
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 509);
  zeftest::HttpTestServer server;
  server.SetFile("/Quorvel.exe", body, "\"v1\"");
  home.Set("http_proxy", "http://" + server.ProxyText() + "/");
  g_StopDownload = 0;
  g_DownloadLog.Close();
  FakeWindow window;
  auto controller = std::make_shared<CDownloadController>();
  auto system = std::make_shared<RecordingSystem>();
  CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller,
                        [controller] { return controller->outputPath; }, system, false);
  ASSERT_TRUE(driver.RunSession());
  controller->Stop();
  g_DownloadLog.Close();
  const std::string temp = home.Home() + "/.local/share/Tarnvale/ZefDownloadTemp/";
  ASSERT_EQ(system->opened, std::vector<std::string>{temp + "Quorvel.exe"});
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Quorvel.exe"});
  EXPECT_TRUE(zeftest::ReadFile(temp + "Quorvel.exe") == body);
}

// With no home folder the parts go to the shared temporary folder. Another local account makes
// that folder first, open to all, and plants links to the user's files or a "finished" download of
// its own: the session must use none of it, touch none of the user's files through it, and open
// only the server's installer.
TEST(SessionAttacks, AFallbackTemporaryFolderPlantedByAnotherAccountIsNeverUsed) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string body(64 * 1024 + 5, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  zeftest::HttpTestServer server;
  server.SetFile("/Quorvel.exe", body, "\"v1\"");
  const std::string name = std::string(kInstallerNameX86);

  enum class Attack { LogLink, OutputLink, PartLinkWithState, FinishedDownload };
  for (Attack attack : {Attack::LogLink, Attack::OutputLink, Attack::PartLinkWithState, Attack::FinishedDownload}) {
    SCOPED_TRACE(static_cast<int>(attack));
    zeftest::TempFolder temp;
    const std::string shared = zeftest::MakeSharedFolder(temp.path());
    ScopedTempHome home;
    home.Set("HOME", std::nullopt);
    home.Set("TMPDIR", shared);
    home.Set("http_proxy", "http://" + server.ProxyText() + "/");
    const std::string victim = temp.path() + "victim.txt";
    { std::ofstream(victim) << "the user's own file"; }

    // A resume state the squatter copies in: the real split of the real file.
    const std::string planted = shared + CSessionDriver::kTempFolderName;
    const std::string scratch = shared + "scratch.ini";
    {
      CResumeStateFile state(scratch, name);
      const uint32_t size = static_cast<uint32_t>(body.size());
      state.WriteHeader(ProductUrlX86.data(), size, 4, "\"v1\"");
      std::vector<SegmentRange> ranges;
      for (uint32_t i = 0; i < 4; ++i) ranges.push_back(SplitSegment(size, 4, i));
      state.WritePlan(4, ranges);
      for (uint32_t i = 0; i < 4; ++i)
        state.WriteDownloaded(4, i, attack == Attack::FinishedDownload ? ranges[i].assigned : 0);
      std::filesystem::permissions(scratch, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    }
    std::string script = "mkdir -m 0777 '" + planted + "' && cd '" + planted + "' && ";
    switch (attack) {
      case Attack::LogLink:
        script += "ln -s '" + victim + "' zefdownloader.log";
        break;
      case Attack::OutputLink:
        script += "ln -s '" + victim + "' '" + name + "'";
        break;
      case Attack::PartLinkWithState:
        script += "cp '" + scratch + "' '" + name + ".ini' && ln -s '" + victim + "' '" + name + "_4_0.tmp'";
        break;
      case Attack::FinishedDownload:
        script += "cp '" + scratch + "' '" + name + ".ini'";
        for (uint32_t i = 0; i < 4; ++i)
          script += " && head -c " + std::to_string(SplitSegment(static_cast<uint32_t>(body.size()), 4, i).assigned) +
                    " /dev/zero | tr '\\0' E > '" + name + "_4_" + std::to_string(i) + ".tmp'";
        break;
    }
    ASSERT_EQ(zeftest::RunAsOtherAccount(script), 0) << script;

    g_StopDownload = 0;
    g_DownloadLog.Close();
    FakeWindow window;
    auto controller = std::make_shared<CDownloadController>();
    auto system = std::make_shared<RecordingSystem>();
    CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller,
                          [controller] { return controller->outputPath; }, system, false);
    const bool completed = driver.RunSession();
    controller->Stop();
    g_DownloadLog.Close();

    EXPECT_TRUE(completed);
    EXPECT_EQ(zeftest::ReadFile(victim), "the user's own file");
    ASSERT_EQ(system->opened.size(), 1u);
    EXPECT_EQ(system->opened[0].rfind(planted.substr(0, planted.size() - 1) + "-", 0), 0u) << system->opened[0];
    EXPECT_TRUE(zeftest::ReadFile(system->opened[0]) == body) << "opened something other than the server's installer";
  }
}

// The shared temporary folder's "ZefDownloadTemp" belongs to another account: every run of the user
// uses the same replacement, so a run that was cut short is continued by the next one (a random
// name per run started each from nothing and left the last one's folder behind), and the product
// log names the folder used. When another account holds the replacement's name too, nothing is
// downloaded anywhere else.
TEST(SessionAttacks, EveryRunUsesTheSameReplacementForATemporaryFolderOfAnotherAccount) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string body(512 * 1024 + 5, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 11 + i / 253);
  zeftest::HttpTestServer server;
  server.SetFile("/Quorvel.exe", body, "\"v1\"");
  zeftest::TempFolder temp;
  const std::string shared = zeftest::MakeSharedFolder(temp.path());
  ScopedTempHome home;
  home.Set("HOME", std::nullopt);
  home.Set("TMPDIR", shared);
  home.Set("http_proxy", "http://" + server.ProxyText() + "/");
  const std::string planted = shared + "ZefDownloadTemp";
  const std::string replacement = planted + "-" + std::to_string(zeftest::OwnAccountId());
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0755 '" + planted + "'"), 0);
  zeftest::ProductLogFolder log;

  std::string cleanedLog;
  auto runSession = [&] {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    FakeWindow window;
    auto controller = std::make_shared<CDownloadController>();
    auto system = std::make_shared<RecordingSystem>();
    CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller,
                          [controller] { return controller->outputPath; }, system, false);
    const bool completed = driver.RunSession();
    controller->Stop();
    g_DownloadLog.Close();
    cleanedLog = system->cleanedLog;
    return std::make_pair(completed, system->opened);
  };
  // Every connection drops part-way, and from then on at once.
  zeftest::HttpTestServer::Faults drop;
  drop.dropAfterBytes = 50000;
  drop.remaining = 5;  // the check and the four ranges
  server.SetFaults("/Quorvel.exe", drop);
  zeftest::HttpTestServer::Faults dropAtOnce;
  dropAtOnce.dropAfterBytes = 0;
  server.QueueFaults("/Quorvel.exe", dropAtOnce);
  EXPECT_FALSE(runSession().first);
  server.ClearFaults("/Quorvel.exe");
  server.ClearLog();
  const auto [completed, opened] = runSession();
  EXPECT_TRUE(completed);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], replacement + "/" + std::string(kInstallerNameX86));
  EXPECT_TRUE(zeftest::ReadFile(opened[0]) == body);
  // The second run continued the first one's parts.
  const std::string transferLog = cleanedLog;
  EXPECT_NE(transferLog.find("Start resume download for file Quorvel.exe"), std::string::npos);
  for (const auto& r : server.RequestsFor("/Quorvel.exe"))
    if (r.Header("Range") && !r.Header("Accept")) {
      EXPECT_FALSE(r.Header("Range")->starts_with("bytes=0-")) << "started over";
    }
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("ZefDownloadTemp")) folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"ZefDownloadTemp", "ZefDownloadTemp-" + std::to_string(zeftest::OwnAccountId())}));
  const std::string line = "***Temporary folder " + planted + " not used (it is owned by another account); using " +
                           replacement + "\r\n";
  EXPECT_NE(log.ReadLog().find(line), std::string::npos) << log.ReadLog();

  // Both names held by the other account: no session, and nothing written anywhere.
  std::filesystem::remove_all(replacement);
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0777 '" + replacement + "'"), 0);
  server.ClearLog();
  EXPECT_FALSE(runSession().first);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(replacement));
  EXPECT_NE(log.ReadLog().find("***Unable to have a temporary folder of this user's own at " + planted +
                               " (it is owned by another account) or beside it"),
            std::string::npos)
      << log.ReadLog();
}

}  // namespace
