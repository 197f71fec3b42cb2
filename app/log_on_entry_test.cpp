#include "app/log_on_entry.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs/module_path.h"
#include "platform/registry/registry.h"
#include "tests/temp_home.h"

namespace {

namespace reg = platform::registry;

TEST(LogOnEntry, WrittenWithTheQuotedProgramPathReplacingAnOldOneAndRemoved) {
  ScopedTempHome home;
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, kLogOnValueName, reg::Value::String("\"/old/path\"")),
            reg::WriteResult::Written);
  ASSERT_TRUE(WriteLogOnEntry());
  std::optional<reg::Value> value = reg::Read(reg::Root::CurrentUser, kRunKey, kLogOnValueName);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->AsString(), "\"" + *platform::ExecutablePath() + "\"");
  const std::string entry = home.ConfigHome() + "/autostart/ZefDownloadMgr.desktop";
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string line : {"Icon=example.quorvel.ZefDownloadManager\n",
                                 "Comment=Resumes the unfinished Quorvel download\n", "Type=Application\n"}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
  }

  EXPECT_TRUE(RemoveLogOnEntry());
  EXPECT_FALSE(std::filesystem::exists(home.ConfigHome() + "/autostart/ZefDownloadMgr.desktop"));
  EXPECT_TRUE(RemoveLogOnEntry());  // already gone is fine
}

}  // namespace
