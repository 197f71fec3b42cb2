// zef-fetch <url> <temporary-folder> <destination-folder> <file-name> [segments, default 4]
//
// Runs one download through the engine, without a window, and prints every progress report.
// Port-80 addresses go through the user's proxy setting (http_proxy), as in the program.
// ZEF_FETCH_SIGNING_KEYS, when set, holds the maker's public keys (base64 lines of minisign.pub,
// separated by blanks): the download is then kept only when <url>.minisig verifies.
// Exit status 0 exactly when the download completed.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/download_controller.h"
#include "engine/engine_globals.h"

namespace {

class PrintingClient : public IGUIInterface {
 public:
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) override {
    std::printf("progress %" PRIu64 "/%" PRIu64 " bytes %.2f KB/s\n", downloaded, totalSize, rateKBps);
    std::fflush(stdout);
  }
  // The time says when the bytes were in, apart from the join that follows.
  void UpdatePercent(int32_t percent) override {
    std::printf("percent %d at %.3f s\n", percent,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);
  }
};

std::string AsFolder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr,
                 "usage: zef-fetch <url> <temporary-folder> <destination-folder> <file-name> [segments]\n");
    return 2;
  }
  DownloadRequest request;
  request.sourceAddress = argv[1];
  request.tempFolder = AsFolder(argv[2]);
  request.destFolder = AsFolder(argv[3]);
  request.fileName = argv[4];
  request.resumeSection = argv[4];
  request.segmentCount = argc == 6 ? std::atoi(argv[5]) : 4;
  if (const char* keys = std::getenv("ZEF_FETCH_SIGNING_KEYS")) {
    std::istringstream lines(keys);
    for (std::string key; lines >> key;) request.signingKeys.push_back(key);
  }
  if (request.segmentCount < 1) {
    std::fprintf(stderr, "zef-fetch: the segment count must be at least 1\n");
    return 2;
  }

  g_StopDownload = 0;
  PrintingClient client;
  CDownloadController controller;
  controller.client = &client;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = controller.Download(&request);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s in %.3f s: %s\n", ok ? "completed" : "failed", seconds,
              ok ? controller.outputPath.c_str() : request.sourceAddress.c_str());
  controller.Stop();
  return ok ? 0 : 1;
}
