/*
 * Tests the include rules in two ways: against the real source tree, and against a small planted
 * tree in a temporary folder whose DEPS files follow the real layering. The fixture's SetUp builds
 * a tree with no violations. Each case then adds files and expects exactly the lines those files
 * cause.
 */
#include "tests/include_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/file_contents.h"
#include "tests/temp_folder.h"

namespace zeftest {
namespace {

namespace fs = std::filesystem;

// Puts one violation on each line, so a failing expectation prints them readably.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(IncludeRules, TheSourceTreeKeepsItsFoldersRules) {
  std::vector<std::string> violations = IncludeRuleViolations(ZEF_SOURCE_DIR);
  EXPECT_TRUE(violations.empty()) << Joined(violations);
}

// A small tree with the layering of the real one; each case plants one file in it.
class PlantedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("platform/DEPS", "# nothing of ours\n");
    Write("support/DEPS", "include platform\n");
    Write("http/DEPS", "include support\ninclude platform\n");
    Write("engine/DEPS", "include http\ninclude support\ninclude platform\n");
    Write("app/DEPS", "include engine\ninclude http\ninclude support\ninclude platform\n");
    // The grant lets tests/child_process.cpp below include <sys/wait.h> and <unistd.h> without a
    // violation.
    Write("tests/DEPS", "include platform\nsystem-headers child_process.cpp\n");
    Write("platform/ui/window.h", "#pragma once\n#include <string>\n#include <cairo.h>\n");
    // Allowed because support/DEPS includes platform.
    Write("support/log.h", "#pragma once\n#include \"platform/ui/window.h\"\n");
    Write("tests/child_process.cpp", "#include <sys/wait.h>\n#include <unistd.h>\n");
  }
  void Write(const std::string& file, const std::string& text) {
    fs::create_directories((root_ / file).parent_path());
    ASSERT_TRUE(WriteFile((root_ / file).string(), text));
  }
  std::vector<std::string> Check() { return IncludeRuleViolations(root_); }

  // folder_ is declared before root_, so it is built first and root_ can take its path.
  TempFolder folder_{"zef-include-rules"};
  fs::path root_{folder_.path()};
};

TEST_F(PlantedTree, AcceptsWhatTheRulesAllow) {
  // "z.h" passes as a bare name and "app/y.h" as the file's own folder under app/DEPS.
  Write("platform/ui/atk_bridge.cpp", "#include <atk/atk.h>\n#include <gio/gio.h>\n#include \"platform/ui/window.h\"\n");
  Write("app/main.cpp", "#include \"engine/x.h\"\n#include \"app/y.h\"\n#include \"z.h\"\n#include <vector>\n");
  // main_test.cpp is a test file by its name, so it may include GoogleTest and tests/ without any
  // DEPS line.
  Write("app/main_test.cpp", "#include <gtest/gtest.h>\n#include \"tests/child_process.h\"\n");
  // This folder has no DEPS of its own and takes platform/DEPS from above, so the toolkit header
  // is allowed.
  Write("platform/ui/gtk/backend.cpp", "#include <gtk/gtk.h>\n");
  EXPECT_TRUE(Check().empty()) << Joined(Check());
}

TEST_F(PlantedTree, ReportsEachBadIncludeWithItsFileAndLine) {
  struct Case {
    std::string file, text, expected;
  } cases[] = {
      {"app/tray.cpp", "#include <string>\n#include <gtk/gtk.h>\n",
       "app/tray.cpp:2: system or toolkit header <gtk/gtk.h> outside platform/"},
      {"http/probe.cpp", "#include \"engine/globals.h\"\n", "http/probe.cpp:1: \"engine/globals.h\" is not allowed by http/DEPS"},
      {"support/log.cpp", "  #  include \"app/app.h\"\n", "support/log.cpp:1: \"app/app.h\" is not allowed by support/DEPS"},
      {"platform/net/x.cpp", "#include \"support/log.h\"\n", "platform/net/x.cpp:1: \"support/log.h\" is not allowed by platform/DEPS"},
      {"engine/job.cpp", "#include \"tests/temp_folder.h\"\n", "engine/job.cpp:1: \"tests/temp_folder.h\" is not allowed by engine/DEPS"},
      {"engine/job.cpp", "#include <gtest/gtest.h>\n", "engine/job.cpp:1: <gtest/gtest.h> outside a test file"},
      {"tests/server.cpp", "#include <sys/socket.h>\n", "tests/server.cpp:1: system or toolkit header <sys/socket.h> outside platform/"},
      {"support/clock.cpp", "#include <time.h>\n", "support/clock.cpp:1: system or toolkit header <time.h> outside platform/"},
      {"tools/main.cpp", "#include \"tests/server.h\"\n", "tools/main.cpp: no DEPS file in its folder or above it"},
  };
  // Each case is checked alone and then deleted, so expecting exactly one line also shows that the
  // base tree adds none; for the same reason engine/job.cpp can appear twice.
  for (const Case& c : cases) {
    Write(c.file, c.text);
    std::vector<std::string> violations = Check();
    EXPECT_EQ(violations, std::vector<std::string>{c.expected}) << c.file;
    fs::remove(root_ / c.file);
  }
}

// tray.cpp is still flagged, because only grants in tests/ take effect; the expected lines are in
// sorted order, as the checker returns them.
TEST_F(PlantedTree, OnlyTestFixturesMayBeGrantedSystemHeaders) {
  Write("app/DEPS", "include platform\nsystem-headers tray.cpp\n");
  Write("app/tray.cpp", "#include <gtk/gtk.h>\n");
  Write("engine/DEPS", "require http\n");
  std::vector<std::string> expected = {
      "app/DEPS: only fixtures in tests/ may be granted system headers",
      "app/tray.cpp:1: system or toolkit header <gtk/gtk.h> outside platform/",
      "engine/DEPS:1: expected \"include <folder>\" or \"system-headers <file name>\"",
  };
  EXPECT_EQ(Check(), expected);
}

}  // namespace
}  // namespace zeftest
