#include "platform/fs/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/other_account.h"
#include "tests/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateFolder, AMissingFolderIsMadeOwnerOnlyAndAnOwnOneIsKept) {
  zeftest::TempFolder temp;
  const std::string path = temp.path() + "zef";
  std::optional<PrivateFolder> made = EnsurePrivateFolder(path);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, path);
  EXPECT_EQ(made->refusal, "");
  EXPECT_EQ(ModeOf(path), 0700u);

  // One of the user's own, as earlier versions made it: used as it is.
  ::chmod(path.c_str(), 0755);
  made = EnsurePrivateFolder(path);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, path);
  EXPECT_EQ(made->refusal, "");
}

TEST(PrivateFolder, AnythingElseUnderTheNameGivesANewPrivateFolder) {
  zeftest::TempFolder temp;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* refusal;
  };
  const std::string elsewhere = temp.path() + "elsewhere";
  fs::create_directory(elsewhere);
  for (const Case& c : {
           Case{"open", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0777); },
                "others may write to it"},
           Case{"group", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0770); },
                "others may write to it"},
           Case{"link", [&](const std::string& p) { fs::create_directory_symlink(elsewhere, p); }, "it is not a folder"},
           Case{"file", [](const std::string& p) { std::ofstream(p) << "x"; }, "it is not a folder"},
       }) {
    const std::string path = temp.path() + c.name;
    c.plant(path);
    std::optional<PrivateFolder> made = EnsurePrivateFolder(path);
    ASSERT_TRUE(made) << c.name;
    EXPECT_EQ(made->refusal, c.refusal) << c.name;
    EXPECT_EQ(made->path.rfind(path + "-", 0), 0u) << made->path;
    EXPECT_EQ(made->path.size(), path.size() + 7);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made->path))) << c.name;
    EXPECT_EQ(ModeOf(made->path), 0700u) << c.name;
  }
}

TEST(PrivateFolder, AFolderAnotherAccountMadeIsNeverUsed) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  zeftest::TempFolder temp;
  const std::string shared = zeftest::MakeSharedFolder(temp.path());
  const std::string path = shared + "zef-0";
  // Made the way a squatter would: looks private, but is not ours.
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0755 '" + path + "'"), 0);
  std::optional<PrivateFolder> made = EnsurePrivateFolder(path);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->refusal, "it is owned by another account");
  EXPECT_NE(made->path, path);
  struct stat st {};
  ASSERT_EQ(::lstat(made->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

}  // namespace
}  // namespace platform
