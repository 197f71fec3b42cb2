// Answers labelled as a web page, through the whole engine against our test server: a misconfigured
// server's installer arrives, a network's sign-in page is never kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/download_controller.h"
#include "engine/engine_globals.h"
#include "engine/engine_test_fixture.h"
#include "engine/part_files.h"
#include "engine/test_temp_folder.h"
#include "http/failure_reason.h"
#include "support/download_log.h"
#include "tests/http_test_server.h"
#include "tests/temp_home.h"

namespace {

using zeftest::HttpTestServer;
namespace fs = std::filesystem;

using engine_test::kName;
using engine_test::kPath;
using engine_test::kUrl;
constexpr const char* kHtml = "Content-Type: text/html; charset=utf-8\r\n";

std::string Installer(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i * 131 + 7 + i / 977) % 255);
  return bytes;
}

class WebPageAnswerTest : public EngineTestFixture {
 protected:
  bool RunDownload(SessionReport* report = nullptr) {
    g_StopDownload = 0;
    g_DownloadLog.Close();  // reopened by Download in the temporary folder
    CDownloadController controller;
    const bool ok = controller.Download(&request);
    if (report) *report = controller.LastSession();
    controller.Stop();
    return ok;
  }
  void Reset() {
    CleanFolder(request.tempFolder);
    fs::remove(request.destFolder + kName);
    server.ClearFaults(kPath);
    server.ClearLog();
  }
  std::string Output() const { return TestTempFolder::Read(request.destFolder + kName); }
  // Ranged requests for the file; the checks (with an accept list) left out.
  size_t RangedRequests() const {
    size_t count = 0;
    for (const auto& r : server.RequestsFor(kPath))
      if (r.Header("Range") && !r.Header("Accept")) ++count;
    return count;
  }

};

TEST_F(WebPageAnswerTest, AnInstallerLabelledAsAWebPageArrivesWholeAndIdentical) {
  struct Case {
    const char* name;
    std::string body;
    bool ignoreRanges;
  };
  const Case cases[] = {
      {"in four ranges", Installer(3 * 1024 * 1024 + 3), false},
      {"whole, from a server without ranges", Installer(1024 * 1024 + 5), true},
      // The check's one byte cannot tell.
      {"starting with '<'", "<" + Installer(2 * 1024 * 1024), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    server.SetFile(kPath, c.body, "\"v1\"", kHtml);
    HttpTestServer::Faults faults;
    faults.ignoreRange = c.ignoreRanges;
    server.SetFaults(kPath, faults);
    SessionReport report;
    EXPECT_TRUE(RunDownload(&report)) << report.failure.text;
    EXPECT_TRUE(Output() == c.body) << "the installer has " << Output().size() << " bytes of " << c.body.size();
    EXPECT_GE(RangedRequests(), c.ignoreRanges ? 1u : 4u);
  }
}

// A network that answers every address with its sign-in page: nothing of it is asked for as the
// file, nothing is kept, and the reason stays (not lasting: signing in cures it).
TEST_F(WebPageAnswerTest, ASignInPageIsNeverKeptAndKeepsItsReason) {
  const std::string page =
      "\xEF\xBB\xBF\r\n  <!DOCTYPE HTML>\n<HTML><BODY>Sign in to the guest network</BODY></HTML>\n";
  for (const bool ignoreRanges : {true, false}) {
    SCOPED_TRACE(ignoreRanges ? "served whole" : "served in ranges, so the check's one byte cannot tell");
    Reset();
    server.SetFile(kPath, page, "", kHtml);
    HttpTestServer::Faults faults;
    faults.ignoreRange = ignoreRanges;
    server.SetFaults(kPath, faults);
    SessionReport report;
    EXPECT_FALSE(RunDownload(&report));
    EXPECT_EQ(report.failure, WebPageFailure());
    EXPECT_FALSE(fs::exists(request.destFolder + kName));
    EXPECT_EQ(RangedRequests(), 0u);
  }
}

}  // namespace
