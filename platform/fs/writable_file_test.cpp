#include "platform/fs/writable_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/temp_folder.h"

namespace platform {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WritableFile, KeepsContentsWritesAtThePositionAndIsExclusive) {
  zeftest::TempFolder folder;
  std::string path = folder.path() + "part.tmp";
  std::ofstream(path, std::ios::binary) << "0123456789";
  {
    std::optional<WritableFile> file = WritableFile::OpenOrCreate(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(WritableFile::OpenOrCreate(path)) << "a second writer is refused";
    ASSERT_TRUE(file->Seek(4));
    EXPECT_EQ(file->Write("ab", 2), 2u);
    EXPECT_TRUE(file->Flush());
  }
  EXPECT_EQ(Contents(path), "0123ab6789");
  EXPECT_TRUE(WritableFile::OpenOrCreate(path)) << "free again once closed";
  EXPECT_FALSE(WritableFile::OpenOrCreate(folder.path() + "missing/part.tmp"));
}

}  // namespace
}  // namespace platform
