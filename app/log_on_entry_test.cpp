/*
 * Runs the whole log-on entry cycle in a temporary home: it overwrites an old entry and checks the
 * stored value and the autostart desktop file. It then confirms that the argument parses as a
 * log-on run, and removes the entry twice.
 */
#include "app/log_on_entry.h"

#include "app/command_line.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs/module_path.h"
#include "platform/registry/autostart.h"
#include "platform/registry/registry.h"
#include "tests/temp_home.h"

namespace {

namespace reg = platform::registry;

TEST(LogOnEntry, WrittenWithTheQuotedProgramPathAndItsArgumentReplacingAnOldOneAndRemoved) {
  ScopedTempHome home;
  // An older build's entry, without the argument.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, kLogOnValueName, reg::Value::String("\"/old/path\"")),
            reg::WriteResult::Written);
  // The old value without the argument must be replaced, not kept beside the new one.
  ASSERT_TRUE(WriteLogOnEntry());
  std::optional<reg::Value> value = reg::Read(reg::Root::CurrentUser, kRunKey, kLogOnValueName);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->AsString(), "\"" + *platform::ExecutablePath() + "\" --at-log-on");
  // Under this home the registry write also produces an autostart desktop file named after the
  // value.
  const std::string entry = home.ConfigHome() + "/autostart/ZefDownloadMgr.desktop";
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  // What the desktop runs: the program with the argument that a run at log-on knows itself by.
  const std::string exec = "Exec=" + reg::ExecLineFor(*value->AsString()) + "\n";
  EXPECT_NE(text.str().find(exec), std::string::npos) << text.str();
  // Round trip: the argument written into the entry must parse as Run with atLogOn, while an empty
  // command line leaves atLogOn false.
  const CommandLine atLogOn = ParseCommandLine({kAtLogOnOption});
  EXPECT_EQ(atLogOn.action, CommandLineAction::Run);
  EXPECT_TRUE(atLogOn.atLogOn);
  EXPECT_FALSE(ParseCommandLine({}).atLogOn);
  // Icon and Comment carry kLogOnIcon and kLogOnComment, which are passed along with the write.
  for (const std::string line : {"Icon=example.quorvel.ZefDownloadManager\n",
                                 "Comment=Resumes the unfinished Quorvel download\n", "Type=Application\n"}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
  }

  EXPECT_TRUE(RemoveLogOnEntry());
  // Removing the entry deletes its autostart file as well.
  EXPECT_FALSE(std::filesystem::exists(home.ConfigHome() + "/autostart/ZefDownloadMgr.desktop"));
  EXPECT_TRUE(RemoveLogOnEntry());  // already gone is fine
}

}  // namespace
