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
  PrivateFolder made = EnsurePrivateFolder(path);
  EXPECT_EQ(made.path, path);
  EXPECT_EQ(made.refusal, "");
  EXPECT_EQ(ModeOf(path), 0700u);

  // One of the user's own, as earlier versions made it: used as it is.
  ::chmod(path.c_str(), 0755);
  made = EnsurePrivateFolder(path);
  EXPECT_EQ(made.path, path);
  EXPECT_EQ(made.refusal, "");
}

// The replacement has one name for every run of the user: a later run finds the parts an earlier
// one left there (a random name started every run from nothing and left the old folder behind).
TEST(PrivateFolder, AnythingElseUnderTheNameGivesTheSameReplacementEveryTime) {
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
    const std::string replacement = path + "-" + std::to_string(::geteuid());
    c.plant(path);
    PrivateFolder made = EnsurePrivateFolder(path);
    EXPECT_EQ(made.refusal, c.refusal) << c.name;
    EXPECT_EQ(made.path, replacement) << c.name;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(made.path))) << c.name;
    EXPECT_EQ(ModeOf(made.path), 0700u) << c.name;
    std::ofstream(replacement + "/kept") << "parts";
    EXPECT_EQ(EnsurePrivateFolder(path).path, replacement) << c.name;
    // Kept once it holds a run's files, even when the name becomes free.
    fs::remove_all(path);
    EXPECT_EQ(EnsurePrivateFolder(path).path, replacement) << c.name;
    EXPECT_TRUE(fs::exists(replacement + "/kept")) << c.name;
  }
  // Both names taken: no folder at all, never one of another kind.
  const std::string path = temp.path() + "both";
  const std::string replacement = path + "-" + std::to_string(::geteuid());
  std::ofstream(path) << "x";
  fs::create_directory_symlink(elsewhere, replacement);
  const PrivateFolder none = EnsurePrivateFolder(path);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.refusal, "it is not a folder");
  EXPECT_EQ(none.failure.reason, "") << "another account's names are no failure of the system";
}

TEST(PrivateFolder, AFolderAnotherAccountMadeIsNeverUsed) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  zeftest::TempFolder temp;
  const std::string shared = zeftest::MakeSharedFolder(temp.path());
  const std::string path = shared + "zef-0";
  // Made the way a squatter would: looks private, but is not ours.
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0755 '" + path + "'"), 0);
  PrivateFolder made = EnsurePrivateFolder(path);
  EXPECT_EQ(made.refusal, "it is owned by another account");
  EXPECT_EQ(made.path, path + "-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(made.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The other account takes the replacement's name too: nothing is used.
  ::rmdir(made.path.c_str());
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0777 '" + made.path + "'"), 0);
  EXPECT_EQ(EnsurePrivateFolder(path).path, "");
}

}  // namespace
}  // namespace platform
