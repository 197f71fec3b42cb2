/*
 * Tests the profile reader and writer against real files in a temporary home folder. Each test
 * writes the raw bytes itself with WriteFile, calls the profile functions, and then checks either
 * the returned values or the file's exact bytes read back. That way line endings, byte-order marks
 * and untouched lines are compared byte for byte. The cases cover case-free lookup, trimming and
 * quotes, integer parsing at the 32- and 64-bit limits, refused input, batched writes, withdrawn
 * writes and concurrent writers.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/file_contents.h"
#include "tests/temp_home.h"

namespace profile = platform::profile;

namespace {

using zeftest::ReadFile;

class ProfileTest : public ::testing::Test {
 protected:
  // Binary mode writes "\r\n" and other bytes exactly as given.
  void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  ScopedTempHome home_;
  // Members are set up in declaration order, so home_ exists before path_ uses its Root().
  std::string path_ = home_.Root() + "/CurrentSettings.ini";
};

TEST_F(ProfileTest, ReadsIgnoreCaseTrimAndFallBackToDefaults) {
  // "top" comes before any header and so belongs to no section; reading it under Settings gives
  // the default.
  WriteFile("; comment\r\n"
       "top=outside any section\r\n"
       "[Settings]\r\n"
       "  PRODUCTNUM = 41 \r\n"
       "Name=\"  quoted  \"\r\n"
       "Empty=\r\n"
       "Wide=h\xC3\xA9llo w\xC3\xB6rld\r\n"
       "[colorcode]\r\n"
       "StripColor[0]=16448250\r\n"
       "StripColor[1]=-1\r\n");
  EXPECT_EQ(profile::ReadInt(path_, "settings", "productnum", 0), 41);
  // Only the enclosing quotes go; the blanks inside them stay.
  EXPECT_EQ(profile::ReadString(path_, "SETTINGS", "name", "d", 100), "  quoted  ");
  // An empty stored value is still found, so the default "d" is not used.
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Empty", "d", 100), "");
  // The default loses its trailing blanks just as a stored value would.
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Missing", "dflt  ", 100), "dflt");
  EXPECT_EQ(profile::ReadString(path_, "Settings", "top", "d", 100), "d");
  EXPECT_EQ(profile::ReadString(path_, "Other", "PRODUCTNUM", "d", 100), "d");
  // A key may hold brackets; only a line that starts with "[" is a header.
  EXPECT_EQ(profile::ReadInt(path_, "colorcode", "StripColor[0]", 7), 16448250);
  EXPECT_EQ(profile::ReadInt(path_, "colorcode", "StripColor[1]", 7), -1);
  EXPECT_EQ(profile::ReadInt(path_, "colorcode", "StripColor[2]", 7), 7);
  // A missing file gives the default.
  EXPECT_EQ(profile::ReadInt(home_.Root() + "/none.ini", "Settings", "PRODUCTNUM", 0), 0);
  // Capacities count characters with the terminator: 6 holds five, never half a character.
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Wide", "", 6), "h\xC3\xA9llo");
  // Capacity 3 holds two characters: "h" and the two-byte "\xC3\xA9".
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Wide", "", 3), "h\xC3\xA9");
  // A default is cut the same way as a stored value.
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Missing", "default", 4), "def");
  EXPECT_EQ(profile::ReadString(path_, "Settings", "Wide", "", 0), "");
}

TEST_F(ProfileTest, IntegersParseTheirLeadingNumber) {
  struct Case {
    const char* stored;
    int32_t expected;
  } cases[] = {
      {"12", 12},          {"+12", 12},        {"-12", -12},       {"12abc", 12},
      {"abc", 0},          {"-", 0},           {"0x1F", 0},        {"  42  ", 42},
      {"2147483647", 2147483647},              {"2147483648", 2147483647},
      {"-2147483648", -2147483648LL},          {"-99999999999999999999", -2147483648LL},
      {"", 5},  // an empty value reads as the default
  };
  for (const Case& c : cases) {
    // Each case rewrites the whole file, so no earlier value carries over.
    WriteFile(std::string("[S]\nk=") + c.stored + "\n");
    EXPECT_EQ(profile::ReadInt(path_, "S", "k", 5), c.expected) << "'" << c.stored << "'";
  }
}

TEST_F(ProfileTest, WideIntegersParseTheirLeadingNumberOverSixtyFourBits) {
  struct Case {
    const char* stored;
    int64_t expected;
  } cases[] = {
      {"5368709120", 5368709120},  {"4294967296", 4294967296},   {"2147483648", 2147483648},
      {"-1", -1},                  {" +12abc ", 12},             {"abc", 0},
      {"-", 0},                    {"0x1F", 0},                  {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},                        {"-9223372036854775808", INT64_MIN},
      {"99999999999999999999999", INT64_MAX},                    {"-99999999999999999999999", INT64_MIN},
      {"", 5},  // an empty value reads as the default
  };
  for (const Case& c : cases) {
    WriteFile(std::string("[S]\nk=") + c.stored + "\n");
    EXPECT_EQ(profile::ReadInt64(path_, "S", "k", 5), c.expected) << "'" << c.stored << "'";
  }
  // A key absent from the section gives the default even though the file exists.
  EXPECT_EQ(profile::ReadInt64(path_, "S", "missing", -7), -7);
}

TEST_F(ProfileTest, AWriteChangesOneLineAndKeepsTheRest) {
  // The junk line has no "=" and is neither key nor header; the write must carry it over
  // unchanged.
  const std::string original =
      "; keep me\r\n"
      "[Quorvel.exe]\r\n"
      "SourceUrl=http://x/Quorvel.exe\r\n"
      "junk line without equals\r\n"
      "FullFileSize=10\r\n"
      "\r\n"
      "[Other]\r\n"
      "FullFileSize=99\r\n";
  WriteFile(original);
  // Section and key match regardless of case, but the replaced line takes the key as the call
  // spells it, which is why the expected text shows "fullfilesize=20".
  ASSERT_EQ(profile::WriteString(path_, "QUORVEL.EXE", "fullfilesize", "20"), profile::WriteResult::Written);
  // The new key goes after the section's last non-blank line, which puts it before the blank line
  // that separates the sections.
  ASSERT_EQ(profile::WriteString(path_, "Quorvel.exe", "ETAG", "\"abc\""), profile::WriteResult::Written);
  // Other is the last section, so its new key is appended at the file's end.
  ASSERT_EQ(profile::WriteString(path_, "Other", "NOOFPARTS", "4"), profile::WriteResult::Written);
  EXPECT_EQ(ReadFile(path_),
            "; keep me\r\n"
            "[Quorvel.exe]\r\n"
            "SourceUrl=http://x/Quorvel.exe\r\n"
            "junk line without equals\r\n"
            "fullfilesize=20\r\n"
            "ETAG=\"abc\"\r\n"
            "\r\n"
            "[Other]\r\n"
            "FullFileSize=99\r\n"
            "NOOFPARTS=4\r\n");
  EXPECT_EQ(profile::ReadInt(path_, "Quorvel.exe", "FullFileSize", 0), 20);
  // The quotes stored with the value are removed on reading.
  EXPECT_EQ(profile::ReadString(path_, "Quorvel.exe", "ETAG", "", 260), "abc");
}

TEST_F(ProfileTest, FirstWriteCreatesFileAndSection) {
  // With no file yet, new lines end in "\n" because no first line sets CRLF.
  ASSERT_EQ(profile::WriteString(path_, "Settings", "PRODUCTNUM", "41"), profile::WriteResult::Written);
  ASSERT_EQ(profile::WriteString(path_, "colorcode", "UI_BORDER", "255"), profile::WriteResult::Written);
  EXPECT_EQ(ReadFile(path_), "[Settings]\nPRODUCTNUM=41\n[colorcode]\nUI_BORDER=255\n");

  WriteFile("[A]\nx=1");  // no line break at the end
  ASSERT_EQ(profile::WriteString(path_, "A", "y", "2"), profile::WriteResult::Written);
  ASSERT_EQ(profile::WriteString(path_, "B", "z", "3"), profile::WriteResult::Written);
  // "x=1" receives its missing line break before y=2 is added.
  EXPECT_EQ(ReadFile(path_), "[A]\nx=1\ny=2\n[B]\nz=3\n");

  // A missing folder makes the write fail, and the next check shows that no folder is created on
  // the way.
  EXPECT_EQ(profile::WriteString(home_.Root() + "/no/such/folder.ini", "A", "x", "1"), profile::WriteResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(home_.Root() + "/no"));
}

TEST_F(ProfileTest, UnsafeValuesAndNamesAreRefusedAndNothingIsWritten) {
  WriteFile("[S]\nETAG=old\n");
  struct Case {
    const char *section, *key, *value;
    profile::WriteResult expected;
  } cases[] = {
      {"S", "ETAG", "v1\r\n[Evil]\r\nx=1", profile::WriteResult::RefusedLineBreak},
      {"S", "ETAG", "v1\nFullFileSize=1", profile::WriteResult::RefusedLineBreak},
      {"S", "ETAG", "v1\r", profile::WriteResult::RefusedLineBreak},
      {"S", "a=b", "1", profile::WriteResult::RefusedName},
      {"S", "", "1", profile::WriteResult::RefusedName},
      {"S", "[T]", "1", profile::WriteResult::RefusedName},
      {"S", " padded", "1", profile::WriteResult::RefusedName},
      {"A]B", "k", "1", profile::WriteResult::RefusedName},
      {"", "k", "1", profile::WriteResult::RefusedName},
  };
  // Every refusal comes before the file is read or written.
  for (const Case& c : cases) {
    EXPECT_EQ(profile::WriteString(path_, c.section, c.key, c.value), c.expected) << c.key << "=" << c.value;
    EXPECT_STRNE(profile::Describe(c.expected), "written");
  }
  EXPECT_EQ(ReadFile(path_), "[S]\nETAG=old\n");
}

TEST_F(ProfileTest, SeveralKeysGoInOneWriteOrNotAtAll) {
  WriteFile("[S]\r\nETAG=old\r\n[T]\r\nx=1\r\n");
  // "etag" replaces ETAG in place, while A and B go after the section's last key line, in the
  // order given.
  ASSERT_EQ(profile::WriteStrings(path_, "S", {{"A", "1"}, {"etag", "new"}, {"B", "2"}}),
            profile::WriteResult::Written);
  EXPECT_EQ(ReadFile(path_), "[S]\r\netag=new\r\nA=1\r\nB=2\r\n[T]\r\nx=1\r\n");
  // The first entry creates section U, and the second replaces k inside it.
  ASSERT_EQ(profile::WriteStrings(path_, "U", {{"k", "v"}, {"k", "w"}}), profile::WriteResult::Written);
  EXPECT_EQ(profile::ReadString(path_, "U", "k", "", 10), "w") << "a later entry wins";

  const std::string before = ReadFile(path_);
  // The first entry is valid, but the refusal of the second keeps both out.
  EXPECT_EQ(profile::WriteStrings(path_, "S", {{"A", "9"}, {"ETAG", "v\r\nx=1"}}),
            profile::WriteResult::RefusedLineBreak);
  EXPECT_EQ(profile::WriteStrings(path_, "S", {{"A", "9"}, {"a=b", "1"}}), profile::WriteResult::RefusedName);
  EXPECT_EQ(ReadFile(path_), before) << "a refused entry keeps the others out too";
}

TEST_F(ProfileTest, AWriteItsCallerNoLongerWantsLeavesTheFileAsItWas) {
  WriteFile("[S]\nA=1\n");
  EXPECT_EQ(profile::WriteString(path_, "S", "A", "2", nullptr, [] { return false; }), profile::WriteResult::Withdrawn);
  EXPECT_EQ(ReadFile(path_), "[S]\nA=1\n");
  EXPECT_EQ(profile::WriteString(path_, "S", "A", "3", nullptr, [] { return true; }), profile::WriteResult::Written);
  EXPECT_EQ(ReadFile(path_), "[S]\nA=3\n");
}

TEST_F(ProfileTest, ConcurrentWritersOfOneFileLoseNothing) {
  // 4 threads with 25 rounds of two writes each make 200 writes to one file.
  constexpr int kThreads = 4, kWrites = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kWrites; ++i) {
        profile::WriteString(path_, "Quorvel.exe", "PARTS_4_" + std::to_string(t) + "_DOWNLOADEDSIZE", std::to_string(i));
        profile::WriteString(path_, "Quorvel.exe", "K_" + std::to_string(t) + "_" + std::to_string(i), "x");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    // The last value written by each thread is kWrites - 1, which is 24.
    EXPECT_EQ(profile::ReadInt(path_, "Quorvel.exe", "PARTS_4_" + std::to_string(t) + "_DOWNLOADEDSIZE", -1), kWrites - 1);
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(profile::ReadString(path_, "Quorvel.exe", "K_" + std::to_string(t) + "_" + std::to_string(i), "", 10), "x");
    }
  }
  // The exact count of entries in the folder catches any extra file left beside the profile after
  // the writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.Root()), std::filesystem::directory_iterator()), 3);
}

TEST_F(ProfileTest, AByteOrderMarkIsNoPartOfTheFirstSection) {
  // The mark sits before the first header and must not become part of the section name.
  WriteFile("\xEF\xBB\xBF[Settings]\nPRODUCTNUM=3\n");
  EXPECT_EQ(profile::ReadInt(path_, "Settings", "PRODUCTNUM", 0), 3);
  ASSERT_EQ(profile::WriteString(path_, "Settings", "PRODUCTNUM", "4"), profile::WriteResult::Written);
  // The mark is kept at the front of the rewritten file.
  EXPECT_EQ(ReadFile(path_), "\xEF\xBB\xBF[Settings]\nPRODUCTNUM=4\n");
}

}  // namespace
