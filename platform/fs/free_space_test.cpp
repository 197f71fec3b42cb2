#include "platform/fs/free_space.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/temp_folder.h"

namespace platform {
namespace {

TEST(FreeSpace, MatchesTheFileSystemAndIsNoneForAMissingPath) {
  zeftest::TempFolder folder;
  std::optional<uint64_t> free = FreeSpace(folder.path());
  ASSERT_TRUE(free);
  const uint64_t available = std::filesystem::space(folder.path()).available;
  // Other programs write meanwhile: the two readings agree up to what they may have written.
  const uint64_t drift = 256ull << 20;
  EXPECT_LE(*free, available + drift);
  EXPECT_GE(*free + drift, available);
  EXPECT_FALSE(FreeSpace(folder.path() + "missing/"));
}

}  // namespace
}  // namespace platform
