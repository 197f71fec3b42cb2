/*
 * Tests the browser-command reduction on a table of commands, then the launcher end to end. A
 * temporary home puts a fake xdg-open and a fake browser in place, and each test registers browser
 * commands in the ClassesRoot store. The arguments each fake program records show which program
 * was started and what it was given.
 */
#include "support/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "tests/fake_program.h"
#include "tests/temp_home.h"

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

constexpr const char* kBrowserKey = "http\\Shell\\open\\command";
constexpr const char* kFallbackKey = "Applications\\iexplore.exe\\shell\\open\\command";
// The address holds spaces, quotes, a semicolon and $( ), so any shell splitting or expansion
// would change the single argument the fake programs record.
const std::string kAddress = "http://127.0.0.1:8080/get file?name=Quorvel setup&x=\"1\";y='2' $(z)";

// The cases cover quoted and unquoted paths, upper case, surrounding spaces, a quote right after
// ".exe", ".exec" (kept through the one character after ".exe"), a command without ".exe" cut to 4
// characters, and the empty command.
TEST(ReduceBrowserCommand, KeepsTheProgramPathOnly) {
  struct Case {
    const char* command;
    const char* program;
  } cases[] = {
      {"\"C:\\Program Files\\Browser\\browser.exe\" -osint -url \"%1\"", "c:\\program files\\browser\\browser.exe"},
      {"C:\\Browser\\BROWSER.EXE %1", "c:\\browser\\browser.exe"},
      {"\"/Opt/Web/Browser.exe\"", "/opt/web/browser.exe"},
      {"  \"x.exe\"  --new", "x.exe"},
      {"a.exe", "a.exe"},
      {"a.exe\"", "a.exe"},
      {"prog.exec %1", "prog.exec"},
      {"/usr/bin/firefox %u", "/usr"},
      {"\"ab\"", "ab"},
      {"ab", "ab"},
      {"  ab", "ab"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReduceBrowserCommand(c.command), c.program) << c.command;
}

// A temporary home with a fake xdg-open first on PATH and a fake browser ready to register.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // The temporary bin folder goes first, so the fake xdg-open is found before any real one; an
    // unset PATH falls back to /usr/bin:/bin.
    home_.Set("PATH", home_.Root() + "/bin:" + (path ? path : "/usr/bin:/bin"));
    WriteFakeProgram(opener_);
    WriteFakeProgram(browser_);
  }
  void Register(const char* key, const std::string& command) {
    ASSERT_EQ(reg::Write(reg::Root::ClassesRoot, key, "", reg::Value::String(command)), reg::WriteResult::Written);
  }
  ScopedTempHome home_;
  std::string opener_ = home_.Root() + "/bin/xdg-open";
  std::string browser_ = home_.Root() + "/web browser/browser.exe";  // lower case: the command is lower-cased
};

TEST_F(LauncherTest, TheRegisteredBrowserGetsTheAddressAsItsOnlyArgument) {
  // Only the address reaches the browser, because the reduction cuts off the -osint -url "%1" part
  // of the command.
  Register(kBrowserKey, "\"" + home_.Root() + "/Web Browser/BROWSER.EXE\" -osint -url \"%1\"");
  ASSERT_TRUE(OpenUrlInBrowser(kAddress, 1));
  EXPECT_EQ(RecordedArguments(browser_), (Args{kAddress}));
  // No .args file beside the opener shows that xdg-open was never run.
  EXPECT_FALSE(fs::exists(opener_ + ".args"));
}

TEST_F(LauncherTest, WithNoBrowserRegisteredTheAddressGoesToTheDefaultApplication) {
  ASSERT_TRUE(OpenUrlInBrowser(kAddress, 1));
  EXPECT_EQ(RecordedArguments(opener_), (Args{kAddress}));

  // A command without ".exe" cuts to a folder such as "/usr", which is never started.
  fs::remove(opener_ + ".args");
  Register(kBrowserKey, "/usr/bin/firefox %u");
  ASSERT_TRUE(OpenUrlInBrowser(kAddress, 1));
  EXPECT_EQ(RecordedArguments(opener_), (Args{kAddress}));
}

TEST_F(LauncherTest, AMissingBrowserFallsBackToTheFallbackEntryUnchecked) {
  // This entry names a browser that is not on disk, so the fallback entry is read and its program
  // started.
  Register(kBrowserKey, "\"" + home_.Root() + "/uninstalled/browser.exe\" %1");
  Register(kFallbackKey, "\"" + browser_ + "\" %1");
  ASSERT_TRUE(OpenUrlInBrowser(kAddress, 1));
  EXPECT_EQ(RecordedArguments(browser_), (Args{kAddress}));
  EXPECT_FALSE(fs::exists(opener_ + ".args"));
}

TEST_F(LauncherTest, AHiddenStartIsEndedAfterFourSeconds) {
  // The fake browser records its process id and sleeps far longer than the 4-second hidden run, so
  // only termination can end it.
  WriteFakeProgram(browser_, "echo $$ > '" + browser_ + ".pid'\nsleep 60");
  Register(kBrowserKey, "\"" + browser_ + "\"");
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(OpenUrlInBrowser(kAddress, 0));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // OpenUrlInBrowser returns only after the full hidden run time has passed.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4000));
  EXPECT_EQ(RecordedArguments(browser_), (Args{kAddress}));
  int pid = 0;
  std::ifstream(browser_ + ".pid") >> pid;
  ASSERT_GT(pid, 0);
  // Ended and collected: nothing of it is left, not even a zombie.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(LauncherTest, ExecuteProgramWaitsForTheProgramToEnd) {
  const std::string program = home_.Root() + "/bin/slow";
  WriteFakeProgram(program, "sleep 0.5\ntouch '" + program + ".done'");
  // With wait set, the call returns only after the program has slept and touched its .done file.
  ASSERT_TRUE(ExecuteProgram(program, "one argument; not two", true, 1));
  EXPECT_TRUE(fs::exists(program + ".done"));
  EXPECT_EQ(RecordedArguments(program), (Args{"one argument; not two"}));

  fs::remove(program + ".args");
  // Empty parameters pass no argument at all, not one empty argument.
  ASSERT_TRUE(ExecuteProgram(program, "", true, 1));
  EXPECT_EQ(RecordedArguments(program), (Args{}));
}

}  // namespace
