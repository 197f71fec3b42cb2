/*
 * Checks OpenFailureMessage against expected path lines. Each case's text must open with
 * kOpenFailureText, and what follows, split at newlines, must equal the listed lines, each no
 * longer than kPathLineChars as CharCount measures it.
 */
#include "app/open_failure_notice.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/text_limits.h"

namespace {

TEST(OpenFailureNotice, NamesThePathInLinesThatFitTheBox) {
  struct Case {
    std::string path;
    std::vector<std::string> lines;
  };
  // Sixty characters with no '/' in them do not fit one 52-character line, so this name tests the
  // cut at the limit: 52 characters, then the remaining 8.
  const std::string longName(60, 'n');
  const Case cases[] = {
      {"/home/ann/Desktop/Quorvel.exe", {"/home/ann/Desktop/Quorvel.exe"}},
      {"/home/a-rather-long-user-name/Schreibtisch/Downloads/Quorvelx64.exe",
       {"/home/a-rather-long-user-name/Schreibtisch/", "Downloads/Quorvelx64.exe"}},
      // A name longer than a line is cut at the limit.
      {"/d/" + longName, {"/d/", longName.substr(0, 52), longName.substr(52)}},
      // Cuts fall between characters, never inside one.
      {"/" + std::string(50, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9", {"/" + std::string(50, 'x') + "\xC3\xA9", "\xC3\xA9\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    std::string text = OpenFailureMessage(c.path);
    ASSERT_TRUE(text.starts_with(kOpenFailureText)) << text;
    std::istringstream rest(text.substr(std::string(kOpenFailureText).size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.path;
    for (const std::string& line : lines) EXPECT_LE(CharCount(line), kPathLineChars);
  }
}

}  // namespace
