/*
 * Checks that the list of shipped pictures agrees with the two other places that name them: the
 * CMake manifest that embeds them and the README table that documents them. Both files are parsed
 * line by line with regular expressions into sets, so order and repeated lines do not matter.
 * Lines that don't match are skipped.
 */
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/file_contents.h"

namespace {

using Entry = std::tuple<std::string, int, std::string>;  // type, id, file

std::set<Entry> Shipped() {
  std::set<Entry> out;
  for (const resource_id::ShippedResource& r : resource_id::kShipped)
    out.emplace(std::string(r.type), r.id, std::string(r.file));
  return out;
}

// The README has no type column, so its rows are compared by id and file only; 2x pictures still
// stay distinct because their files begin with "2x/".
std::set<std::pair<int, std::string>> WithoutTypes(const std::set<Entry>& entries) {
  std::set<std::pair<int, std::string>> out;
  for (const auto& [type, id, file] : entries) out.emplace(id, file);
  return out;
}

const std::string kResources = std::string(ZEF_SOURCE_DIR) + "/resources/";

TEST(ResourceIds, TheEmbeddingManifestHoldsExactlyTheShippedPictures) {
  const std::string manifest = zeftest::ReadFile(kResources + "program_resources.cmake");
  ASSERT_FALSE(manifest.empty());
  // A line such as "BITMAP 130 ${a}/button_normal_130.bmp" yields (BITMAP, 130,
  // button_normal_130.bmp); a closing parenthesis after the last entry is also accepted.
  static const std::regex kLine(R"(^\s*([A-Z0-9@]+) (\d+) \$\{a\}/([^\s)]+)\)?\s*$)");
  std::set<Entry> embedded;
  std::istringstream lines(manifest);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) embedded.emplace(m[1].str(), std::stoi(m[2].str()), m[3].str());
  }
  EXPECT_EQ(embedded, Shipped());
  for (const auto& [type, id, file] : Shipped())
    EXPECT_TRUE(std::filesystem::is_regular_file(kResources + "art/" + file)) << file;
}

TEST(ResourceIds, TheReadmeTableListsExactlyTheShippedPictures) {
  const std::string readme = zeftest::ReadFile(kResources + "README.md");
  ASSERT_FALSE(readme.empty());
  // "| 137, 138 | `art/close_137.bmp`, `art/close_pressed_138.bmp` | ..." pairs ids and files in order.
  static const std::regex kRow(R"(^\| ([\d, ]+) \| ([^|]+) \|)");
  static const std::regex kNumber(R"(\d+)");
  static const std::regex kFile(R"(`art/([^`]+)`)");
  std::set<std::pair<int, std::string>> listed;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, kRow)) continue;
    const std::string ids = m[1].str(), files = m[2].str();
    std::sregex_iterator id(ids.begin(), ids.end(), kNumber), file(files.begin(), files.end(), kFile), end;
    for (; id != end && file != end; ++id, ++file) listed.emplace(std::stoi(id->str()), (*file)[1].str());
    // Both iterators advance together and stop at the shorter list, so this catches a row with
    // more ids than files, or more files than ids.
    EXPECT_TRUE(id == end && file == end) << "ids and files do not pair up: " << line;
  }
  EXPECT_EQ(listed, WithoutTypes(Shipped()));
}

}  // namespace
