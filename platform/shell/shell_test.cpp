/*
 * Runs the shell functions against scripts written into a bin folder that SetUp puts first on
 * PATH, so the xdg-open the code spawns is the test's own script. Each script records the
 * arguments it received, and RecordedArguments reads that record back, which is how the tests
 * check that awkward text reaches the program as exactly one argument. Whether a process is still
 * alive is read from /proc, where a zombie counts as gone. WaitUntil polls such checks for up to
 * twenty seconds.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "tests/fake_program.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"

namespace shell = platform::shell;

namespace {

using Args = std::vector<std::string>;

// True once the process is gone (or only a zombie nobody has collected yet).
bool Gone(int pid) {
  // The state letter follows the command name in parentheses, and that name may itself hold ')' or
  // spaces, so the search starts from the last ')'. Example: in "123 (sh) Z ..." the last ')' is
  // at index 7 and the state letter 'Z' is at index 9.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // When the stat file cannot be read, the process id no longer exists.
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool BecomesGone(int pid) {
  // Polling suits a process that this test cannot wait on itself, such as a program's own child.
  return zeftest::WaitUntil([pid] { return Gone(pid); }, std::chrono::seconds(20));
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // The test's bin folder goes first, so xdg-open and other bare names resolve there before any
    // system copy.
    home_.Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    // Writes the default xdg-open script; a test that needs other behaviour rewrites it with its
    // own tail.
    WriteFakeProgram(opener_);
  }
  // Declared before bin_ and opener_, whose initializers call home_.Root(); members are
  // initialized in declaration order.
  ScopedTempHome home_;
  std::string bin_ = home_.Root() + "/bin";
  std::string opener_ = bin_ + "/xdg-open";
};

// Holds a space, '&', both kinds of quote, ';' and shell substitution syntax, any of which a shell
// would split or act on; the text must arrive unchanged as one argument.
const std::string kAwkwardAddress = "http://127.0.0.1/a b&c=\"d\";e 'f' $(g) `h`";

TEST_F(ShellTest, OpenHandsTheTargetToTheDefaultApplicationAsOneArgument) {
  std::optional<shell::Process> p = shell::Open(kAwkwardAddress);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(20000), shell::ProcessWait::Ended);
  EXPECT_EQ(p->ExitStatus(), 0);
  EXPECT_EQ(RecordedArguments(opener_), (Args{kAwkwardAddress}));
  EXPECT_FALSE(shell::Open(""));
}

TEST_F(ShellTest, OpenAndCheckGivesTheOpenersAnswer) {
  struct Case {
    std::string tail;  // what the stand-in opener does after recording its arguments
    bool opened;
    std::string failure;
  };
  // In the second case the two lines of standard error come back joined by a space after "status
  // 3: ". In the fourth case the script kills itself with signal 9, which OpenAndCheck reports as
  // "ended by signal 9".
  const Case cases[] = {
      {"exit 0", true, ""},
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\necho second line >&2\nexit 3", false,
       "xdg-open exited with status 3: xdg-open: no method available for opening '" + kAwkwardAddress +
           "' second line"},
      {"exit 4", false, "xdg-open exited with status 4"},
      {"kill -9 $$", false, "xdg-open ended by signal 9"},
      // Still running at the end of the wait: it runs the application itself.
      {"sleep 3", true, ""},
  };
  for (const Case& c : cases) {
    WriteFakeProgram(opener_, c.tail);
    // A 300 ms wait ends while the "sleep 3" case is still running, and OpenAndCheck counts that
    // as opened.
    shell::OpenOutcome outcome = shell::OpenAndCheck(kAwkwardAddress, 300);
    EXPECT_EQ(outcome.opened, c.opened) << c.tail;
    EXPECT_EQ(outcome.failure, c.failure) << c.tail;
    EXPECT_EQ(RecordedArguments(opener_), (Args{kAwkwardAddress})) << c.tail;
    // Removing the record lets the next case see only its own arguments.
    std::filesystem::remove(opener_ + ".args");
  }
  // PATH now points at a folder with no xdg-open, so the spawn fails and the outcome says the
  // opener could not be started.
  home_.Set("PATH", home_.Root() + "/empty");
  shell::OpenOutcome none = shell::OpenAndCheck("/tmp/x.exe", 300);
  EXPECT_FALSE(none.opened);
  EXPECT_EQ(none.failure, "xdg-open could not be started");
}

TEST_F(ShellTest, StartRunsProgramsAndOpensEverythingElse) {
  const std::string program = home_.Root() + "/my apps/tool;x";
  WriteFakeProgram(program);
  // The path holds a space and ';', and the empty argument shows that an empty string survives as
  // its own entry.
  std::optional<shell::Process> p = shell::Start(program, {kAwkwardAddress, ""}, shell::Show::Normal);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(20000), shell::ProcessWait::Ended);
  EXPECT_EQ(RecordedArguments(program), (Args{kAwkwardAddress, ""}));
  // There is no record next to the opener, so the executable ran directly and not through
  // xdg-open.
  EXPECT_FALSE(std::filesystem::exists(opener_ + ".args"));

  // A bare name is looked up on PATH.
  WriteFakeProgram(bin_ + "/fakebrowser");
  p = shell::Start("fakebrowser", {"x y"}, shell::Show::Hidden);
  ASSERT_TRUE(p);
  EXPECT_EQ(RecordedArguments(bin_ + "/fakebrowser"), (Args{"x y"}));

  // A document or an address given as the program is opened; its parameters are dropped.
  const std::string document = home_.Root() + "/Quorvel setup.exe";
  // The file is written without the execute bit, so FindExecutable rejects it and Start hands it
  // to the opener.
  std::ofstream(document) << "not executable";
  for (const std::string& target : {document, kAwkwardAddress}) {
    std::filesystem::remove(opener_ + ".args");
    p = shell::Start(target, {"--ignored"}, shell::Show::Normal);
    ASSERT_TRUE(p) << target;
    EXPECT_EQ(RecordedArguments(opener_), (Args{target}));
  }
  EXPECT_FALSE(shell::Start("", {}, shell::Show::Normal));
}

TEST_F(ShellTest, WaitTimesOutAndTerminateEndsTheProgramAndWhatItStarted) {
  const std::string program = bin_ + "/stubborn";
  const std::string childFile = home_.Root() + "/child.pid";
  // The script backgrounds a long sleep, writes that child's pid and then waits on it, so it
  // outlives any short Wait and leaves a child in its process group.
  WriteFakeProgram(program, "sleep 60 &\necho $! > '" + childFile + "'\nwait");
  std::optional<shell::Process> p = shell::Start(program, {}, shell::Show::Hidden);
  ASSERT_TRUE(p);
  // Waiting for the record confirms the script has started before Wait is timed.
  ASSERT_TRUE(RecordedArguments(program));
  EXPECT_EQ(p->Wait(200), shell::ProcessWait::TimedOut);
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(childFile, ec);
    return !ec && size > 0;
  }, std::chrono::seconds(20)));
  int child = 0;
  std::ifstream(childFile) >> child;
  ASSERT_GT(child, 0);
  int pid = p->Id();
  // Spawn gives each program its own process group, and here both the script and its sleeping
  // child must end. The script is checked at once, so Terminate returns only after it is dead.
  EXPECT_TRUE(p->Terminate());
  EXPECT_TRUE(Gone(pid));
  EXPECT_TRUE(BecomesGone(child));
  EXPECT_EQ(p->Wait(0), shell::ProcessWait::Ended);
  // A second Terminate has nothing left to end and reports false.
  EXPECT_FALSE(p->Terminate());
}

TEST_F(ShellTest, ADroppedProcessIsCollectedWhenItEnds) {
  const std::string program = bin_ + "/brief";
  WriteFakeProgram(program, "sleep 0.3");
  int pid = 0;
  {
    std::optional<shell::Process> p = shell::Start(program, {}, shell::Show::Normal);
    ASSERT_TRUE(p);
    // The Process is dropped at the end of this scope while the script is still sleeping.
    pid = p->Id();
  }
  // Without a collector it would stay a zombie of this process forever.
  EXPECT_TRUE(zeftest::WaitUntil([pid] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); },
                                  std::chrono::seconds(20)))
      << "process " << pid << " was never collected";
}

}  // namespace
