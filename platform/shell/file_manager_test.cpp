/*
 * Tests RevealInFileManager inside a temporary home whose PATH begins with a bin folder holding a
 * fake xdg-open. An opened folder therefore shows up as recorded arguments instead of a window.
 * One test puts a file manager on a private session bus and checks the URI it receives. The other
 * runs three cases where no file manager answers.
 */
#include "platform/shell/file_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fake_program.h"
#include "tests/piped_program.h"
#include "tests/session_bus.h"
#include "tests/temp_home.h"

namespace shell = platform::shell;

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session-bus tests need the dbus-daemon program, so without it they are skipped rather
    // than failed.
    if (!zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    const char* path = std::getenv("PATH");
    // The fake bin folder goes first, so the xdg-open it holds is found before any real one.
    home_.Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    WriteFakeProgram(opener_);
    std::filesystem::create_directories(folder_);
    std::ofstream(file_) << "installer";
  }
  ScopedTempHome home_;
  std::string bin_ = home_.Root() + "/bin";
  std::string opener_ = bin_ + "/xdg-open";
  std::string folder_ = home_.Home() + "/My Desktop";
  // The space and '#' in the names check URI escaping: they must reach the file manager as %20 and
  // %23.
  std::string file_ = folder_ + "/Quorvel #1.exe";
};

TEST_F(RevealTest, TheFileManagerOnTheSessionBusShowsTheFile) {
  zeftest::SessionBus bus(home_.Root() + "/bus");
  ASSERT_TRUE(bus.Started());
  zeftest::StandInFileManager fileManager(home_.Root() + "/shown");
  ASSERT_TRUE(fileManager.Ready()) << "the stand-in file manager did not start (python3-gi missing?)";
  shell::RevealOutcome outcome = shell::RevealInFileManager(file_, 20000);
  EXPECT_EQ(outcome.by, shell::RevealedBy::FileManager) << outcome.failure;
  EXPECT_EQ(fileManager.ShownItems(20s), (Args{"file://" + home_.Home() + "/My%20Desktop/Quorvel%20%231.exe"}));
  // The opener must not run when the file manager answered.
  EXPECT_FALSE(std::filesystem::exists(opener_ + ".args"));
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderIsOpened) {
  struct Case {
    bool bus;
    std::string openerTail;
    shell::RevealedBy by;
  };
  // The cases are: a bus without a file manager, no bus at all, and an opener exiting with status
  // 3, where nothing is revealed.
  for (const Case& c : {Case{true, "", shell::RevealedBy::FolderOpened}, Case{false, "", shell::RevealedBy::FolderOpened},
                        Case{true, "exit 3", shell::RevealedBy::Nothing}}) {
    std::optional<zeftest::SessionBus> bus;
    if (c.bus) {
      bus.emplace(home_.Root() + "/bus");
      ASSERT_TRUE(bus->Started());
    } else {
      // An address with nothing listening makes the bus open fail, giving the "no session bus"
      // reason.
      home_.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.Root() + "/no-bus");
    }
    WriteFakeProgram(opener_, c.openerTail);
    // The old record is removed so each case checks only its own opener call.
    std::filesystem::remove(opener_ + ".args");
    shell::RevealOutcome outcome = shell::RevealInFileManager(file_, 20000);
    EXPECT_EQ(outcome.by, c.by) << outcome.failure;
    // In every case the opener receives the containing folder, never the file itself.
    EXPECT_EQ(RecordedArguments(opener_), (Args{folder_}));
    EXPECT_NE(outcome.failure.find(c.bus ? "no file manager answered" : "no session bus"), std::string::npos)
        << outcome.failure;
    if (c.by == shell::RevealedBy::Nothing) {
      EXPECT_NE(outcome.failure.find("the folder did not open either: xdg-open exited with status 3"), std::string::npos)
          << outcome.failure;
    }
  }
}

}  // namespace
