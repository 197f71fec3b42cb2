/*
 * Checks the product log's layout and argument substitution, and where the download log is placed,
 * all against a Log folder beside the executable that starts out absent. Entries written without a
 * stamp carry no line ending, so each case's text is joined to the next and the whole file is
 * matched as one string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/download_log.h"
#include "support/product_log.h"
#include "tests/product_log_folder.h"

namespace fs = std::filesystem;

namespace {

// The product log and the bare-name download log both live in "Log/" beside the executable.
class ExeLogFolder : public ::testing::Test {
 protected:
  std::string ProductLog() const { return log_.ReadLog(); }
  zeftest::ProductLogFolder log_{false};
  // Declared after log_, so log_ is built before its Path() is bound here.
  const fs::path& folder_ = log_.Path();
};

TEST_F(ExeLogFolder, ProductLogIsNotCreatedWithoutItsFolder) {
  WriteProductLog("nothing to see");
  // Writing while the folder is absent leaves it absent.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(ExeLogFolder, ProductLogKeepsPercentSignsLiteralWithoutArguments) {
  log_.Create();
  WriteProductLog("Exception caught in CxSkinButton::DrawItem %d %s %n");
  // The unstamped entry has no "\r\n", so the next stamped entry follows on the same line, and a
  // null format gives a stamp with empty text.
  WriteProductLog("no stamp", nullptr, nullptr, false);
  WriteProductLog(nullptr);
  std::regex layout(
      R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] Exception caught in CxSkinButton::DrawItem %d %s %n\r\n)"
      R"(no stamp\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] \r\n)");
  EXPECT_TRUE(std::regex_match(ProductLog(), layout)) << ProductLog();
}

TEST_F(ExeLogFolder, ProductLogSubstitutesArgumentsInOrder) {
  log_.Create();
  // A null first argument lets the second fill the first %s, and "%s" inside an argument is
  // copied, never expanded again.
  struct Case {
    const char* format;
    const char* a1;
    const char* a2;
    const char* text;
  } cases[] = {
      {"A=%s B=%s", "one", "two", "A=one B=two"},
      {"only %s then %s", nullptr, "second", "only second then "},
      {"first %s", "x", nullptr, "first x"},
      {"%d stays, %% halves, %s fills", "y", nullptr, "%d stays, % halves, y fills"},
      {"arg with %s inside: %s", "%s%n", "z", "arg with %s%n inside: z"},
  };
  for (const Case& c : cases) WriteProductLog(c.format, c.a1, c.a2, false);
  std::string expected;
  for (const Case& c : cases) expected += c.text;
  EXPECT_EQ(ProductLog(), expected);
}

TEST_F(ExeLogFolder, DownloadLogWithABareNameCreatesTheFolderBesideTheProgram) {
  CDownloadLog log;
  log.Open("bare.log");
  ASSERT_TRUE(log.IsOpen());
  log.Write("hello");
  log.Close();
  EXPECT_EQ(log.FilePath(), (folder_ / "bare.log").string());
  EXPECT_TRUE(fs::exists(folder_ / "bare.log"));
}

}  // namespace
