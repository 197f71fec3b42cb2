#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/download_request.h"
#include "engine/engine_globals.h"
#include "engine/test_temp_folder.h"
#include "support/download_log.h"
#include "tests/http_test_server.h"
#include "tests/temp_home.h"

namespace engine_test {

// The installer every end-to-end test of the engine downloads, and where the test server has it.
inline constexpr const char* kUrl = "http://download.quorvel.example/Quorvel.exe";
inline constexpr const char* kPath = "/Quorvel.exe";
inline constexpr const char* kName = "Quorvel.exe";

}  // namespace engine_test

// What every end-to-end test of the engine starts from: a home of its own whose proxy is our test
// server, and a request for the installer in four segments into a temporary and a destination
// folder of the test's own (both made). The process-wide stop and transfer log are reset around
// each test, so that one test's download never reaches into the next.
class EngineTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_StopDownload = 0;
    g_DownloadLog.Close();
    home.Set("http_proxy", "http://" + server.ProxyText() + "/");
    request.segmentCount = 4;
    request.sourceAddress = engine_test::kUrl;
    request.tempFolder = temp.path() + "tmp/";
    request.destFolder = temp.path() + "dest/";
    request.resumeSection = engine_test::kName;
    request.fileName = engine_test::kName;
    std::filesystem::create_directories(request.tempFolder);
    std::filesystem::create_directories(request.destFolder);
  }
  void TearDown() override {
    g_DownloadLog.Close();
    g_StopDownload = 0;
  }

  ScopedTempHome home;
  TestTempFolder temp;
  zeftest::HttpTestServer server;
  DownloadRequest request;
};
