#include "app/session_driver.h"

#include <deque>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/product_urls.h"
#include "app/signing_keys.h"
#include "app/session_test_fakes.h"
#include "tests/product_log_folder.h"
#include "tests/temp_home.h"

namespace {

class FakeSystem : public ISessionSystem {
 public:
  bool IsServerReachable(const std::string& productUrl) override {
    ++probes;
    probedUrls.push_back(productUrl);
    bool answer = reachable.empty() ? false : reachable.front();
    if (!reachable.empty()) reachable.pop_front();
    return answer;
  }
  bool HasNetwork() override { return network; }
  void SleepMs(uint32_t ms) override {
    slept += ms;
    if (onSleep) onSleep();
  }
  std::optional<std::string> LocalAppDataFolder() override { return localAppData; }
  std::optional<std::string> DesktopFolder() override { return desktop; }
  std::optional<std::string> DownloadFolder() override { return downloads; }
  std::string TempFolder() override { return "/tmp/user/"; }
  platform::FileFailure EnsureFolder(const std::string& folder) override {
    calls.push_back("ensure " + folder);
    return {};
  }
  std::optional<std::string> PrivateFolder(const std::string& folder, platform::FileFailure&) override {
    calls.push_back("private " + folder);
    if (noPrivateFolder) return std::nullopt;
    return folder;
  }
  void RemoveLogOnEntry() override { calls.push_back("remove log-on entry"); }
  platform::shell::OpenOutcome OpenFile(const std::string& path) override {
    calls.push_back("open " + path);
    return openOutcome;
  }
  platform::shell::RevealOutcome RevealFile(const std::string& path) override {
    calls.push_back("reveal " + path);
    return {platform::shell::RevealedBy::FolderOpened, ""};
  }
  void CleanFolder(const std::string& folder, const std::string& keep) override {
    calls.push_back("clean " + folder + (keep.empty() ? "" : " keeping " + keep));
  }

  std::deque<bool> reachable;
  bool network = true;
  int probes = 0;
  std::vector<std::string> probedUrls;
  uint64_t slept = 0;
  std::function<void()> onSleep;
  std::optional<std::string> localAppData = "/home/u/.local/share";
  std::optional<std::string> desktop = "/home/u/Desktop";
  std::optional<std::string> downloads;
  bool noPrivateFolder = false;
  std::vector<std::string> calls;
  platform::shell::OpenOutcome openOutcome{true, ""};
};

// Time moves only when the driver sleeps.
struct ClockedSystem : FakeSystem {
  using Ms = std::chrono::milliseconds;
  explicit ClockedSystem(Ms& now) : now_(now) {}
  Ms Now() override { return now_; }
  void SleepMs(uint32_t ms) override {
    FakeSystem::SleepMs(ms);
    now_ += Ms(ms);
  }
  bool IsServerReachable(const std::string& productUrl) override {
    probeTimes.push_back(now_);
    return FakeSystem::IsServerReachable(productUrl);
  }
  // The network is away over [awayFrom, awayUntil) when awayUntil is set, else as `network` says.
  bool HasNetwork() override { return awayUntil ? now_ < awayFrom || now_ >= *awayUntil : network; }
  std::optional<Ms> NetworkReturnedAt() override {
    if (awayUntil && now_ >= *awayUntil) return awayUntil;
    return std::nullopt;
  }
  // As the real one: the network coming back within the sleep ends it there.
  void SleepUnlessNetworkReturns(uint32_t ms, Ms since) override {
    if (awayUntil && *awayUntil >= since && *awayUntil > now_ && *awayUntil < now_ + Ms(ms)) {
      FakeSystem::SleepMs(static_cast<uint32_t>((*awayUntil - now_).count()));
      now_ = *awayUntil;
      return;
    }
    SleepMs(ms);
  }
  Ms& now_;
  Ms awayFrom{0};
  std::optional<Ms> awayUntil;
  std::vector<Ms> probeTimes;
};

struct DriverFixture : ::testing::Test {
  CSessionDriver MakeDriver(bool is64bit = false) {
    return CSessionDriver(link, controller, [this] { return outputPath; }, system, is64bit);
  }
  FakeWindow window;
  std::shared_ptr<CSessionLink> link = std::make_shared<CSessionLink>(&window);
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  std::string outputPath = "/home/u/Desktop/Quorvel.exe";
};

TEST_F(DriverFixture, RequestFollowsTheSystemBitness) {
  struct Case { bool is64bit; std::string_view url; std::string name; };
  for (const Case& c : {Case{false, ProductUrlX86, "Quorvel.exe"}, Case{true, ProductUrlX64, "Quorvelx64.exe"}}) {
    controller->requests.clear();
    system->calls.clear();
    ASSERT_TRUE(MakeDriver(c.is64bit).RunSession());
    ASSERT_EQ(controller->requests.size(), 1u);
    const DownloadRequest& r = controller->requests[0];
    EXPECT_EQ(r.sourceAddress, c.url);
    EXPECT_EQ(r.fileName, c.name);
    EXPECT_EQ(r.resumeSection, c.name);
    EXPECT_EQ(r.segmentCount, 4);
    EXPECT_EQ(r.expectedSize, 0u);
    EXPECT_EQ(r.tempFolder, "/home/u/.local/share/Tarnvale/ZefDownloadTemp/");
    EXPECT_EQ(r.destFolder, "/home/u/Desktop/");
    EXPECT_EQ(window.destination, "/home/u/Desktop/" + c.name);
    EXPECT_EQ(system->calls.at(0), "ensure /home/u/.local/share/Tarnvale/");
    EXPECT_EQ(system->calls.at(1), "private /home/u/.local/share/Tarnvale/ZefDownloadTemp/");
  }
  EXPECT_TRUE(std::string(ProductUrlX86).ends_with("/Quorvel.exe"));
  EXPECT_TRUE(std::string(ProductUrlX64).ends_with("/Quorvelx64.exe"));
}

TEST_F(DriverFixture, TheRequestCarriesTheBuiltInKeysAndInTestBuildsTheEnvironmentsToo) {
  ScopedTempHome home;
  home.Set(kTestSigningKeyVariable, " RWQfirst\nRWQsecond ");
  bool fellBack = false;
  DownloadRequest r = MakeDriver().BuildRequest(fellBack);
  std::vector<std::string> expected;
  std::istringstream builtIn{std::string(kBuiltInSigningKeys)};
  for (std::string key; builtIn >> key;) expected.push_back(key);
  if (kReadsTestSigningKey) {
    expected.push_back("RWQfirst");
    expected.push_back("RWQsecond");
  }
  EXPECT_EQ(r.signingKeys, expected);
}

TEST_F(DriverFixture, WithoutLocalAppDataTheTemporaryFolderHoldsTheParts) {
  system->localAppData.reset();
  bool fellBack = true;
  DownloadRequest r = MakeDriver().BuildRequest(fellBack);
  EXPECT_EQ(r.tempFolder, "/tmp/user/ZefDownloadTemp/");
  EXPECT_FALSE(fellBack);
  EXPECT_EQ(system->calls, (std::vector<std::string>{"private /tmp/user/ZefDownloadTemp/"}));
}

// Another account holds the temporary folder's name and its replacement's: no download is started
// into any other folder, and the window says why.
TEST_F(DriverFixture, WithoutATemporaryFolderOfTheUsersOwnNothingIsDownloaded) {
  system->localAppData.reset();
  system->noPrivateFolder = true;
  EXPECT_FALSE(MakeDriver().RunSession());
  EXPECT_TRUE(controller->requests.empty());
  EXPECT_EQ(window.statistics, CSessionDriver::kNoTempFolderText);
  EXPECT_EQ(window.state, SessionState::Failed);
}

TEST_F(DriverFixture, SuccessRemovesTheEntryOpensTheInstallerAndEmptiesTheTemporaryFolder) {
  EXPECT_TRUE(MakeDriver().RunSession());
  std::vector<std::string> finish(system->calls.begin() + 2, system->calls.end());
  EXPECT_EQ(finish, (std::vector<std::string>{"remove log-on entry", "open /home/u/Desktop/Quorvel.exe",
                                              "clean /home/u/.local/share/Tarnvale/ZefDownloadTemp/"}));
  EXPECT_EQ(window.state, SessionState::Completed);
  EXPECT_TRUE(window.notOpened.empty());
}

TEST_F(DriverFixture, AnInstallerThatDoesNotOpenIsRevealedAndReportedToTheWindow) {
  zeftest::ProductLogFolder log;
  system->openOutcome = {false, "xdg-open exited with status 3: no method available"};
  EXPECT_TRUE(MakeDriver().RunSession());
  std::vector<std::string> finish(system->calls.begin() + 2, system->calls.end());
  EXPECT_EQ(finish, (std::vector<std::string>{"remove log-on entry", "open /home/u/Desktop/Quorvel.exe",
                                              "reveal /home/u/Desktop/Quorvel.exe",
                                              "clean /home/u/.local/share/Tarnvale/ZefDownloadTemp/"}));
  EXPECT_EQ(window.notOpened, (std::vector<std::string>{"/home/u/Desktop/Quorvel.exe"}));
  EXPECT_EQ(window.state, SessionState::Completed);
  EXPECT_NE(log.ReadLog().find("Could not open the installer /home/u/Desktop/Quorvel.exe: xdg-open exited with "
                               "status 3: no method available"),
            std::string::npos)
      << log.ReadLog();
}

TEST_F(DriverFixture, WithoutADesktopTheInstallerStaysInTheTemporaryFolderAndOnlyItStays) {
  system->desktop.reset();
  outputPath = "/home/u/.local/share/Tarnvale/ZefDownloadTemp/Quorvel.exe";
  EXPECT_TRUE(MakeDriver().RunSession());
  const DownloadRequest& r = controller->requests.at(0);
  EXPECT_EQ(r.destFolder, r.tempFolder);
  EXPECT_EQ(window.destination, outputPath);
  std::vector<std::string> finish(system->calls.begin() + 2, system->calls.end());
  EXPECT_EQ(finish, (std::vector<std::string>{"remove log-on entry", "open " + outputPath,
                                              "clean /home/u/.local/share/Tarnvale/ZefDownloadTemp/ keeping Quorvel.exe"}));
}

TEST_F(DriverFixture, WithoutADesktopTheDownloadFolderTakesTheInstallerBeforeTheTemporaryFolder) {
  system->desktop.reset();
  system->downloads = "/home/u/Downloads";
  outputPath = "/home/u/Downloads/Quorvel.exe";
  EXPECT_TRUE(MakeDriver().RunSession());
  EXPECT_EQ(controller->requests.at(0).destFolder, "/home/u/Downloads/");
  EXPECT_EQ(window.destination, outputPath);
  // The installer is out of the temporary folder, so that folder is emptied as after a desktop download.
  std::vector<std::string> finish(system->calls.begin() + 2, system->calls.end());
  EXPECT_EQ(finish, (std::vector<std::string>{"remove log-on entry", "open " + outputPath,
                                              "clean /home/u/.local/share/Tarnvale/ZefDownloadTemp/"}));
}

TEST_F(DriverFixture, FailureLeavesEverythingForTheNextAttempt) {
  controller->result = false;
  EXPECT_FALSE(MakeDriver().RunSession());
  EXPECT_EQ(window.state, SessionState::Failed);
  EXPECT_EQ(system->calls.size(), 2u);  // only the two folders were prepared
}

TEST_F(DriverFixture, ThreadPostsTheOutcomeAndProbesOnlyOnRetries) {
  for (bool result : {true, false}) {
    window.posted.clear();
    controller->result = result;
    MakeDriver().SessionThreadProc();
    EXPECT_EQ(window.statistics, "Connecting...");
    EXPECT_EQ(window.posted, std::vector<bool>{result});
  }
  EXPECT_EQ(system->probes, 0);
  EXPECT_EQ(window.hides, 0);
}

TEST_F(DriverFixture, RetryWaitsForTheServerAndResetsTheCounter) {
  window.attempts = 1;
  system->reachable = {false, false, true};
  MakeDriver(true).SessionThreadProc();
  EXPECT_EQ(system->probes, 3);
  // The server asked is the one the download goes to.
  EXPECT_EQ(system->probedUrls, std::vector<std::string>(3, std::string(ProductUrlX64)));
  EXPECT_EQ(system->slept, 2u * 5000u);
  EXPECT_EQ(window.attempts, 0);
  EXPECT_EQ(window.hides, 0);
  EXPECT_EQ(controller->requests.size(), 1u);
}

TEST_F(DriverFixture, LaterRetriesHideToTheTrayAndTryAnywayWhenTheServerNeverAnswers) {
  window.attempts = 2;
  controller->result = false;
  MakeDriver().SessionThreadProc();
  EXPECT_EQ(window.hides, 1);
  EXPECT_EQ(system->probes, 25);
  EXPECT_EQ(system->slept, 25u * 5000u);
  EXPECT_EQ(window.attempts, 2);
  EXPECT_EQ(controller->requests.size(), 1u);
  EXPECT_EQ(window.posted, std::vector<bool>{false});
}

TEST_F(DriverFixture, CancelDuringTheConnectivityWaitEndsQuicklyWithoutAMessage) {
  window.attempts = 1;
  system->onSleep = [&] {
    if (system->slept >= 7000) window.cancel = true;
  };
  MakeDriver().SessionThreadProc();
  EXPECT_EQ(system->probes, 2);
  EXPECT_LT(system->slept, 7500u);  // noticed within one poll, not at the end of the pause
  EXPECT_TRUE(controller->requests.empty());
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(DriverFixture, ASessionThatEndsAfterACancelPostsNothing) {
  controller->onDownload = [&] { window.cancel = true; };
  MakeDriver().SessionThreadProc();
  EXPECT_EQ(controller->requests.size(), 1u);
  EXPECT_TRUE(window.posted.empty());
}

TEST_F(DriverFixture, ADetachedLinkKeepsAnAbandonedAttemptAwayFromTheWindow) {
  link->Detach();
  window.attempts = 1;
  MakeDriver().SessionThreadProc();
  EXPECT_TRUE(controller->requests.empty());
  EXPECT_EQ(system->probes, 0);
  EXPECT_EQ(window.statistics, "");
  EXPECT_TRUE(window.posted.empty());

  // Detached while the download runs: the late outcome reaches nobody.
  auto link2 = std::make_shared<CSessionLink>(&window);
  controller->onDownload = [&] { link2->Detach(); };
  CSessionDriver(link2, controller, [] { return std::string("/x"); }, system, false).SessionThreadProc();
  EXPECT_EQ(window.state, SessionState::Running);
  EXPECT_TRUE(window.posted.empty());
}

// A session that could not write its files: the statistics line says why, after it and during the
// wait before the next one, and the attempts back off as for any other failure.
TEST_F(DriverFixture, AFullDiskIsShownAndTheAttemptsBackOff) {
  std::chrono::milliseconds now{1000000};
  auto clocked = std::make_shared<ClockedSystem>(now);
  auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](std::chrono::milliseconds ms) { now += ms; });
  auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.99; }));
  const std::string full = "Disk full: no space left in /home/u/.local/share/Tarnvale/ZefDownloadTemp";
  SessionReport report;
  report.failure = {full, false};
  controller->result = false;
  std::vector<std::chrono::milliseconds> starts;
  std::vector<std::string> shownAtStart;
  controller->onDownload = [&] {
    starts.push_back(now);
    shownAtStart.push_back(window.statistics);
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    window.attempts = attempt;
    clocked->reachable = {true};
    CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry, [&] { return report; })
        .SessionThreadProc();
    EXPECT_EQ(window.statistics, full);
  }
  ASSERT_EQ(starts.size(), 4u);
  // Shown from the start of every later attempt, not replaced by "Connecting...".
  EXPECT_EQ(shownAtStart, (std::vector<std::string>{"Connecting...", full, full, full}));
  // No tight loop: the gaps grow (about 5 s, 10 s, 20 s with this draw).
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], std::chrono::seconds(4));
  EXPECT_GT(starts[3] - starts[2], starts[2] - starts[1]);
  EXPECT_GT(starts[2] - starts[1], starts[1] - starts[0]);
}

// A failure that waiting cannot cure: the answering server does not reset the attempt counter, so
// the attempts reach the limit and the failure notice; the window stays in sight with the reason on
// its statistics line, and the product log names it. A passing failure resets the counter as before.
TEST_F(DriverFixture, ALastingFailureKeepsCountingTowardTheLimitInSightWithItsReason) {
  zeftest::ProductLogFolder log;
  std::chrono::milliseconds now{1000000};
  auto clocked = std::make_shared<ClockedSystem>(now);
  auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](std::chrono::milliseconds ms) { now += ms; });
  auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.5; }));
  const std::string mismatch = "The download did not match what the server announced";
  SessionReport report;
  report.failure = {mismatch, true};
  controller->result = false;
  std::vector<std::string> shownAtStart;
  controller->onDownload = [&] { shownAtStart.push_back(window.statistics); };
  auto session = [&](int attempts) {
    window.attempts = attempts;
    clocked->reachable = {true};
    CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry, [&] { return report; })
        .SessionThreadProc();
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    session(attempt);
    EXPECT_EQ(window.attempts, attempt) << "the answering server reset the count";
    EXPECT_EQ(window.statistics, mismatch);
  }
  EXPECT_EQ(shownAtStart, (std::vector<std::string>{"Connecting...", mismatch, mismatch, mismatch}));
  EXPECT_EQ(window.hides, 0);
  EXPECT_EQ(window.posted, std::vector<bool>(4, false));
  const std::string logged = log.ReadLog();
  EXPECT_NE(logged.find("Download attempt failed: " + mismatch), std::string::npos) << logged;

  // The server busy: waiting cures it, so the next answering probe resets the count.
  report.failure = {"The server is busy (503); trying again later", false};
  session(2);
  EXPECT_EQ(window.attempts, 2);
  session(2);
  EXPECT_EQ(window.attempts, 0);
  EXPECT_EQ(window.hides, 1);
}

// A machine with no network at all is no part of a server's outage: its probes keep the quick
// pause however long it stays offline, where against a server that is away they soon spread out.
TEST_F(DriverFixture, WhileTheMachineIsOfflineTheProbesKeepTheQuickPause) {
  struct Case {
    bool network;
    std::deque<bool> reachable;
    uint64_t slept;
  };
  for (const Case& c : {Case{false, {false, false, false, false, true}, 4u * 5000u},
                        Case{true, {false, false, true}, 5000u + 300000u}}) {
    std::chrono::milliseconds now{1000000};
    auto clocked = std::make_shared<ClockedSystem>(now);
    clocked->network = c.network;
    clocked->reachable = c.reachable;
    auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](std::chrono::milliseconds ms) { now += ms; });
    auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.5; }));
    window.attempts = 1;
    CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry).SessionThreadProc();
    EXPECT_EQ(clocked->slept, c.slept) << (c.network ? "online" : "offline");
    EXPECT_EQ(clocked->probes, static_cast<int>(c.reachable.size()));
  }
  EXPECT_EQ(controller->requests.size(), 2u);
}

// Against a server that stays away the probes soon spread out to the cap, but a wait still ends in
// the session at the first of its probes after the longest wait, so the failure notice comes within
// about an hour instead of after 25 pauses of the cap.
TEST_F(DriverFixture, AServerThatStaysAwayGetsTheSessionTriedOnceTheLongestWaitIsOver) {
  std::chrono::milliseconds now{1000000};
  auto clocked = std::make_shared<ClockedSystem>(now);
  auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](std::chrono::milliseconds ms) { now += ms; });
  auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.5; }));
  window.attempts = 2;
  controller->result = false;
  CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry).SessionThreadProc();
  // Probes at once, after the quick pause, at the drawn moment (half the cap) and one cap later,
  // which is past the longest wait: the session follows that probe.
  EXPECT_EQ(clocked->probes, 4);
  EXPECT_EQ(clocked->slept, 5000u + 300000u + 600000u);
  EXPECT_EQ(controller->requests.size(), 1u);
  EXPECT_EQ(window.posted, std::vector<bool>{false});
}

// A wait begun while this machine had no network is for the network, not for the server: once the
// network comes back the attempt asks the server at once instead of at its drawn moment. A wait that
// the server's failure began is kept, even when the network drops and comes back meanwhile.
TEST_F(DriverFixture, ANetworkThatComesBackEndsOnlyAWaitBegunWithoutIt) {
  using Ms = std::chrono::milliseconds;
  const Ms start{1000000};
  // Six failures in a row with this draw: the next session is drawn 158.4 s after the last one.
  const Ms drawn{158400};
  struct Case {
    const char* what;
    Ms awayFrom;
    std::optional<Ms> awayUntil;
    Ms probedAfter;
  };
  const Case cases[] = {
      {"offline, back after 20 s", Ms{0}, start + Ms{20000}, Ms{20000}},
      {"offline for good", Ms{0}, start + Ms{3600000}, drawn},
      {"online, away from 10 s to 20 s", start + Ms{10000}, start + Ms{20000}, drawn},
  };
  for (const Case& c : cases) {
    Ms now = start;
    auto clocked = std::make_shared<ClockedSystem>(now);
    clocked->awayFrom = c.awayFrom;
    clocked->awayUntil = c.awayUntil;
    auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](Ms ms) { now += ms; });
    auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.99; }));
    for (int i = 0; i < 5; ++i) retry->SessionEnded(now - Ms{3600000}, false, std::nullopt, {});
    controller->result = false;
    window.attempts = 0;
    CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry).SessionThreadProc();
    ASSERT_EQ(retry->NextSessionAt(), start + drawn) << c.what;

    controller->result = true;
    window.attempts = 1;
    clocked->reachable = {true};
    CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry).SessionThreadProc();
    ASSERT_EQ(clocked->probeTimes.size(), 1u) << c.what;
    EXPECT_EQ(clocked->probeTimes[0] - start, c.probedAfter) << c.what;
    EXPECT_EQ(window.posted.back(), true) << c.what;
  }
}

// Between probes likewise: a probe that found the machine offline is followed by the next one as
// soon as the network is back, and a server that answers it gets the session at once.
TEST_F(DriverFixture, AProbeFollowsTheNetworkBackAndTheSessionFollowsTheProbe) {
  using Ms = std::chrono::milliseconds;
  Ms now{1000000};
  const Ms start = now;
  auto clocked = std::make_shared<ClockedSystem>(now);
  clocked->awayUntil = start + Ms{1200};
  clocked->reachable = {false, true};
  std::vector<Ms> sessions;
  controller->onDownload = [&] { sessions.push_back(now - start); };
  auto budget = std::make_shared<CRequestBudget>([&] { return now; }, [&](Ms ms) { now += ms; });
  auto retry = std::make_shared<CSessionRetry>(budget, CRetryBackoff([] { return 0.5; }));
  window.attempts = 1;
  CSessionDriver(link, controller, [this] { return outputPath; }, clocked, false, retry).SessionThreadProc();
  EXPECT_EQ(clocked->probeTimes, (std::vector<Ms>{start, start + Ms{1200}}));
  EXPECT_EQ(sessions, std::vector<Ms>{Ms{1200}});
}

TEST_F(DriverFixture, AnExceptionEndsTheThreadQuietly) {
  controller->onDownload = [] { throw std::runtime_error("boom"); };
  MakeDriver().SessionThreadProc();
  EXPECT_TRUE(window.posted.empty());
}

}  // namespace
