/*
 * Tests the registry store end to end through its public calls, with paths taken from the
 * fixture's home_. Covered: values keeping type and exact bytes, case-insensitive names,
 * hand-written and damaged files, autostart-backed Run entries and their Exec lines, the proxy
 * fallback, concurrent writers and a missing home. Several tests read the written files directly
 * to pin the text format and file permissions.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/registry/autostart.h"
#include "tests/file_contents.h"
#include "tests/temp_home.h"

namespace reg = platform::registry;

namespace {

constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

using zeftest::ReadFile;

using zeftest::WriteFile;

class RegistryTest : public ::testing::Test {
 protected:
  ScopedTempHome home_;
  std::string UserStore() const { return home_.ConfigHome() + "/zef/registry"; }
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactByteCount) {
  // Each case pairs a value with the byte count it must read back with. A string counts its
  // terminator, so the 19-character path gives 20 and "" gives 1, while values built by hand keep
  // exactly their bytes.
  struct Case {
    const char* name;
    reg::Value value;
    size_t byteCount;
  } cases[] = {
      {"Text", reg::Value::String("C:/Program Files/x/"), 20},
      {"EmptyWithTerminator", reg::Value::String(""), 1},
      {"NoData", reg::Value{reg::ValueType::String, {}}, 0},
      {"NoTerminator", reg::Value{reg::ValueType::String, {'a', 'b'}}, 2},
      {"Expand", reg::Value::ExpandString("%HOME%/x"), 9},
      {"Number", reg::Value::Number(0x12345678), 4},
      {"ShortNumber", reg::Value{reg::ValueType::Number, {1, 2}}, 2},
      {"Bytes", reg::Value::Binary({0, 0xff, '\n', '"'}), 4},
      {"Quotes and breaks", reg::Value::String("a\"b\\c\nd\te\x01"), 11},
      {"", reg::Value::String("default value"), 14},
  };
  // All cases share one key, so each whole-file rewrite must keep the earlier values intact.
  for (const Case& c : cases) ASSERT_EQ(reg::Write(reg::Root::CurrentUser, "SOFTWARE\\Test", c.name, c.value), reg::WriteResult::Written) << c.name;
  for (const Case& c : cases) {
    std::optional<reg::Value> read = reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", c.name);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(*read, c.value) << c.name;
    EXPECT_EQ(read->bytes.size(), c.byteCount) << c.name;
  }
  // The accessors refuse the wrong type or size: the 2-byte Number reads back but gives no number.
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", "Number")->AsNumber(), 0x12345678u);
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", "NoTerminator")->AsString(), "ab");
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", "ShortNumber")->AsNumber());
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", "Text")->AsNumber());
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\Test", "Number")->AsString());

  std::string text = ReadFile(UserStore());
  // Pins the text layout: a key header, then the sz: form with its terminator implied, a dword in
  // 8 hex digits, and the default value as @.
  EXPECT_NE(text.find("[SOFTWARE\\Test]\n\"Text\"=sz:\"C:/Program Files/x/\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Number\"=dword:12345678\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=sz:\"default value\"\n"), std::string::npos) << text;
  // The store is created owner-only, so the others-read bit must be clear.
  EXPECT_EQ(std::filesystem::status(UserStore()).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndMissingOnesReadEmpty) {
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "AppFolder", reg::Value::String("/a/")),
            reg::WriteResult::Written);
  // Leading and trailing backslashes and any case mix still find the value.
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "\\SOFTWARE\\tarnvale\\LEDGER\\", "appfolder")->AsString(), "/a/");
  // A write in another case replaces the value rather than adding a second one.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, "software\\TARNVALE\\ledger", "APPFOLDER", reg::Value::String("/b/")),
            reg::WriteResult::Written);
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "AppFolder")->AsString(), "/b/");
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "Other"));
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "Software\\Tarnvale", "AppFolder"));
  // The machine root has its own file, so the user's value is not seen there.
  EXPECT_FALSE(reg::Read(reg::Root::LocalMachine, "Software\\Tarnvale\\Ledger", "AppFolder"));

  EXPECT_EQ(reg::Delete(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "appFolder"), reg::DeleteResult::Deleted);
  // A second delete reports Missing rather than Failed.
  EXPECT_EQ(reg::Delete(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "AppFolder"), reg::DeleteResult::Missing);
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "Software\\Tarnvale\\Ledger", "AppFolder"));
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, "Bad\nKey", "x", reg::Value::Number(1)), reg::WriteResult::InvalidName);
  // A key made only of a backslash normalises to empty and is refused.
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, "\\", "x", reg::Value::Number(1)), reg::WriteResult::InvalidName);
}

TEST_F(RegistryTest, AFileWrittenByAPersonIsRead) {
  // Written in hand-edited style: CRLF endings, a leading comment, indentation, blanks around '=',
  // an uppercase dword and a blank line between keys.
  WriteFile(home_.MachineFolder() + "/registry",
       "; product folders\r\n"
       "[SOFTWARE\\Tarnvale\\Atlas]\r\n"
       "  \"AppFolder\" = sz:\"/opt/tarnvale/atlas/\"\r\n"
       "\"Count\"=dword:2A\r\n"
       "\r\n"
       "[Software\\Classes\\http\\Shell\\open\\command]\r\n"
       "@=expand_sz:\"\\\"/opt/b/browser.exe\\\" %1\"\r\n"
       "\"Raw\"=hex(sz):61,62\r\n");
  EXPECT_EQ(reg::Read(reg::Root::LocalMachine, "SOFTWARE\\Tarnvale\\Atlas", "AppFolder")->AsString(), "/opt/tarnvale/atlas/");
  // The dword digits are hex, so 2A reads as 42.
  EXPECT_EQ(reg::Read(reg::Root::LocalMachine, "SOFTWARE\\Tarnvale\\Atlas", "Count")->AsNumber(), 42u);
  std::optional<reg::Value> command = reg::Read(reg::Root::ClassesRoot, "http\\Shell\\open\\command", "");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->type, reg::ValueType::ExpandString);
  EXPECT_EQ(command->AsString(), "\"/opt/b/browser.exe\" %1");
  // hex(sz) keeps exactly the two given bytes, with no terminator added.
  EXPECT_EQ(reg::Read(reg::Root::ClassesRoot, "http\\Shell\\open\\command", "Raw")->bytes.size(), 2u);

  // The user's classes come before the machine's, and writes go to the user's.
  ASSERT_EQ(reg::Write(reg::Root::ClassesRoot, "http\\Shell\\open\\command", "", reg::Value::String("mine")),
            reg::WriteResult::Written);
  // A read in another case finds the user's override before the machine's value.
  EXPECT_EQ(reg::Read(reg::Root::ClassesRoot, "http\\shell\\open\\command", "")->AsString(), "mine");
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "Software\\Classes\\http\\Shell\\open\\command", "")->AsString(), "mine");
}

TEST_F(RegistryTest, ADamagedFileReadsEmptyIsReportedAndKeptAside) {
  const std::string damaged = "[SOFTWARE\\A]\n\"x\"=sz:\"fine\"\nthis line is not a value\n";
  WriteFile(UserStore(), damaged);
  ::testing::internal::CaptureStderr();
  // A damaged file reads as empty as a whole, so even the value on a good earlier line is not
  // returned.
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\A", "x"));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("damaged at line 3"), std::string::npos) << log;

  // Each text breaks one rule: a value before any key, an unclosed quote, a 9-digit dword,
  // single-digit hex bytes, an unknown type, an unknown escape and an empty key header.
  for (const char* text : {"\"x\"=sz:\"value before any key\"\n", "[A]\n\"x\"=sz:\"unterminated\n", "[A]\n\"x\"=dword:123456789\n",
                           "[A]\n\"x\"=hex:1,2\n", "[A]\n\"x\"=qword:1\n", "[A]\n\"x\"=sz:\"bad \\q escape\"\n", "[]\n"}) {
    WriteFile(UserStore(), text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "A", "x")) << text;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("damaged"), std::string::npos) << text;
  }

  WriteFile(UserStore(), damaged);
  ::testing::internal::CaptureStderr();
  // The write rebuilds the store from empty contents, so SOFTWARE\A is dropped and the damaged
  // text survives only in registry.damaged.
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, "SOFTWARE\\B", "y", reg::Value::Number(7)), reg::WriteResult::Written);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(UserStore() + ".damaged"), damaged);
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, "SOFTWARE\\B", "y")->AsNumber(), 7u);
}

TEST_F(RegistryTest, LogOnEntryIsAnAutostartFile) {
  const std::string command = "\"/opt/my apps/zef downloader\"";
  const std::string entry = home_.ConfigHome() + "/autostart/ZefDownloadMgr.desktop";
  // A Run key value goes to a .desktop file named after the value, and the store file is never
  // created.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr", reg::Value::String(command)), reg::WriteResult::Written);
  std::string text = ReadFile(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  // The quoted path holding spaces stays quoted on the Exec line.
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/zef downloader\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(UserStore()));

  std::optional<reg::Value> read = reg::Read(reg::Root::CurrentUser, "software\\microsoft\\windows\\currentversion\\run", "ZefDownloadMgr");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, reg::Value::String(command));
  // Reading back gives the exact command plus its terminator.
  EXPECT_EQ(read->bytes.size(), command.size() + 1);

  // Writing again replaces the entry.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr", reg::Value::String("\"/new/zef\"")), reg::WriteResult::Written);
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr")->AsString(), "\"/new/zef\"");

  EXPECT_EQ(reg::Delete(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr"), reg::DeleteResult::Deleted);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr"));
  EXPECT_EQ(reg::Delete(reg::Root::CurrentUser, kRunKey, "ZefDownloadMgr"), reg::DeleteResult::Missing);

  // A name holding '/' is refused as InvalidName, and a Number value as Unsupported, since entries
  // hold commands only.
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, "../escape", reg::Value::String("x")), reg::WriteResult::InvalidName);
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, kRunKey, "n", reg::Value::Number(1)), reg::WriteResult::Unsupported);

  // An entry someone else wrote: its Exec line is the command.
  std::filesystem::create_directories(home_.ConfigHome() + "/autostart");
  // The file uses Exec escaping: %% reads back as % and a doubled backslash as one.
  WriteFile(home_.ConfigHome() + "/autostart/other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/tool --at 50%% \\\\x\n");
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, kRunKey, "other")->AsString(), "/usr/bin/tool --at 50% \\x");
  WriteFile(home_.ConfigHome() + "/autostart/off.desktop", "[Desktop Entry]\nExec=/usr/bin/tool\nHidden=true\n");
  // An entry marked Hidden=true reads as missing.
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kRunKey, "off"));
}

// Each case maps a stored command to its Exec text. Quotes are dropped around a path that needs
// none and kept around spaces or ';'. '$' and '`' get a backslash that string escaping then
// doubles, and '%' is doubled.
TEST(AutostartExecLine, QuotesOnlyWhatTheExecSyntaxNeeds) {
  struct Case {
    const char* command;
    const char* exec;
  } cases[] = {
      {"\"/opt/zef/zef\"", "/opt/zef/zef"},
      {"\"/opt/my apps/zef\"", "\"/opt/my apps/zef\""},
      {"/opt/zef/zef --quiet", "/opt/zef/zef --quiet"},
      {"\"/opt/$HOME/a`b\"", "\"/opt/\\\\$HOME/a\\\\`b\""},
      {"\"/opt/100%/zef\"", "/opt/100%%/zef"},
      {"\"/a;b/zef\"", "\"/a;b/zef\""},
  };
  for (const Case& c : cases) EXPECT_EQ(reg::ExecLineFor(c.command), c.exec) << c.command;
}

TEST_F(RegistryTest, ProxyFallsBackToTheUsersHttpProxy) {
  // At the start neither proxy name reads as anything.
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyEnable"));
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyServer"));

  struct Case {
    const char* variable;
    const char* setting;
    const char* server;
  } cases[] = {
      {"http_proxy", "http://127.0.0.1:8080/", "127.0.0.1:8080"},
      {"http_proxy", "proxy.example:3128", "proxy.example:3128"},
      {"HTTP_PROXY", "http://user:pw@proxy.example:80/path", "user:pw@proxy.example:80"},
  };
  for (const Case& c : cases) {
    // Clearing http_proxy first makes the HTTP_PROXY case exercise the uppercase fallback.
    home_.Set("http_proxy", std::nullopt);
    home_.Set(c.variable, c.setting);
    std::optional<reg::Value> server = reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyServer");
    ASSERT_TRUE(server) << c.setting;
    // The scheme and any path are dropped; user info and port stay.
    EXPECT_EQ(*server, reg::Value::String(c.server));
    EXPECT_EQ(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyEnable"), reg::Value::Number(1));
    home_.Set(c.variable, std::nullopt);
  }

  // What the store holds wins over the environment.
  home_.Set("http_proxy", "http://127.0.0.1:8080/");
  // A stored ProxyEnable of 0 overrides the environment's 1, while ProxyServer, absent from the
  // store, still comes from http_proxy.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, kInternetSettings, "ProxyEnable", reg::Value::Number(0)), reg::WriteResult::Written);
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyEnable"), reg::Value::Number(0));
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyServer")->AsString(), "127.0.0.1:8080");
  // Names other than the two proxy settings never come from the environment.
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyOverride"));
  // Nothing between the scheme and the path leaves an empty server, which reads as none.
  home_.Set("http_proxy", "http:///");
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, kInternetSettings, "ProxyServer"));
}

// Two threads write 40 values each to different keys of one file. All 80 must survive, and
// afterwards the store folder must hold only the registry file.
TEST_F(RegistryTest, ConcurrentWritersLoseNothingAndLeaveNoTemporaryFiles) {
  constexpr int kPerThread = 40;
  auto writer = [](const char* key) {
    for (int i = 0; i < kPerThread; ++i) reg::Write(reg::Root::CurrentUser, key, "v" + std::to_string(i), reg::Value::Number(i));
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  for (const char* key : {"A", "B"}) {
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(reg::Read(reg::Root::CurrentUser, key, "v" + std::to_string(i)), reg::Value::Number(i));
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.ConfigHome() + "/zef")) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "registry");
  }
  EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, NoHomeMeansNoStore) {
  // With HOME unset the user root has no store: StorePath, Write and Read all report that, while
  // the machine root keeps its path.
  home_.Set("HOME", std::nullopt);
  EXPECT_FALSE(reg::StorePath(reg::Root::CurrentUser));
  EXPECT_EQ(reg::Write(reg::Root::CurrentUser, "A", "x", reg::Value::Number(1)), reg::WriteResult::NoStore);
  EXPECT_FALSE(reg::Read(reg::Root::CurrentUser, "A", "x"));
  EXPECT_EQ(reg::StorePath(reg::Root::LocalMachine), home_.MachineFolder() + "/registry");
}

}  // namespace
