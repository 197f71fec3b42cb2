/*
 * Checks that both entry points give the executable's path cut after its last '/', and how a path
 * with no slash, a leading slash only, or no text at all is handled.
 */
#include "support/install_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fs/module_path.h"
#include "support/product_info.h"

namespace {

TEST(InstallPath, IsTheExecutablesFolder) {
  std::optional<std::string> exe = platform::ExecutablePath();
  ASSERT_TRUE(exe);
  std::string folder = CProductInfo::GetInstallPath();
  EXPECT_EQ(folder, exe->substr(0, exe->rfind('/') + 1));
  EXPECT_EQ(InstallPath(), folder);
  EXPECT_EQ(InstallFolderOf("zefdm"), "zefdm/");
  EXPECT_EQ(InstallFolderOf("/zefdm"), "/");
  EXPECT_EQ(InstallFolderOf(""), "/");
}

}  // namespace
