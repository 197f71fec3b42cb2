/*
 * Tests the part-file name layout, the zero size of a missing file, and that CleanFolder removes
 * read-only files but keeps subfolders and their contents.
 */
#include "engine/part_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/test_temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(PartFiles, NamesCarryCountAndIndex) {
  EXPECT_EQ(PartFileName("/tmp/z/", "Quorvel.exe", 4, 0), "/tmp/z/Quorvel.exe_4_0.tmp");
  EXPECT_EQ(PartFileName("/tmp/z/", "Quorvel.exe", 4, 3), "/tmp/z/Quorvel.exe_4_3.tmp");
}

TEST(PartFiles, SizeOfAMissingFileIsZero) {
  TestTempFolder temp;
  TestTempFolder::Write(temp.path() + "a", "12345");
  EXPECT_EQ(FileSizeOf(temp.path() + "a"), 5u);
  EXPECT_EQ(FileSizeOf(temp.path() + "missing"), 0u);
}

TEST(CleanFolderTest, DeletesEveryFileWriteProtectedTooAndKeepsSubfolders) {
  TestTempFolder temp;
  TestTempFolder::Write(temp.path() + "a.tmp", "x");
  TestTempFolder::Write(temp.path() + "b.ini", "y");
  // The file is left read-only for its owner, so its removal needs the write bit that CleanFolder
  // adds.
  fs::permissions(temp.path() + "b.ini", fs::perms::owner_read, fs::perm_options::replace);
  fs::create_directory(temp.path() + "sub");
  TestTempFolder::Write(temp.path() + "sub/inner", "z");

  EXPECT_TRUE(CleanFolder(temp.path()));
  EXPECT_FALSE(TestTempFolder::Exists(temp.path() + "a.tmp"));
  EXPECT_FALSE(TestTempFolder::Exists(temp.path() + "b.ini"));
  // Only files directly in the folder are removed, so the file inside the subfolder remains.
  EXPECT_TRUE(TestTempFolder::Exists(temp.path() + "sub/inner"));
  EXPECT_TRUE(TestTempFolder::Exists(temp.path()));
}

TEST(CleanFolderTest, AMissingFolderFails) {
  TestTempFolder temp;
  // A folder that does not exist cannot be listed, so the call fails.
  EXPECT_FALSE(CleanFolder(temp.path() + "nothing/"));
  // The folder already emptied by the first call is still listable, so it succeeds with nothing to
  // remove.
  EXPECT_TRUE(CleanFolder(temp.path()));  // empty but listable
}

}  // namespace
