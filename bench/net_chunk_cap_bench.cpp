// Throughput of the part-file read loop (query available bytes, read, write, flush to disk, count)
// for several caps on the bytes one query may report. Serves a file from memory on loopback, or
// through nginx when given "--nginx". Not a test: it prints numbers.
//
//   net_chunk_cap_bench [--nginx] [size-MiB]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/writable_file.h"
#include "platform/net/request.h"
#include "tests/http_test_server.h"
#include "tests/nginx_server.h"
#include "tests/temp_folder.h"

namespace {

struct Result {
  double seconds = 0;
  size_t chunks = 0;
  uint64_t bytes = 0;
};

// Points the session at the given proxy (test server or nginx) and caps the bytes one query may
// report at cap; if opening, sending or the response fails it returns zero bytes, which main
// reports as a short transfer.
Result Fetch(const std::string& proxy, size_t cap, const std::string& partPath) {
  platform::net::SessionOptions options;
  options.userAgent = "zef-bench";
  options.access = platform::net::ProxyAccess::Named;
  options.proxyName = proxy;
  options.availableCap = cap;
  auto session = platform::net::OpenSession(options);
  auto request = platform::net::OpenRequest(platform::net::Connect(session, "download.quorvel.example", 80),
                                            "/Quorvel.exe", {});
  Result result;
  // The clock starts before Send, so the request and response time count in the rate.
  auto start = std::chrono::steady_clock::now();
  if (!request || !request->Send() || !request->ReceiveResponse()) return result;
  std::optional<platform::WritableFile> file = platform::WritableFile::OpenOrCreate(partPath);
  for (;;) {
    std::optional<size_t> available = request->QueryDataAvailable();
    // A failed query or a report of zero bytes ends the body.
    if (!available || *available == 0) break;
    std::vector<char> buffer(*available + 1, 0);
    std::optional<size_t> n = request->Read(buffer.data(), *available);
    if (!n) break;
    file->Write(buffer.data(), *n);
    // One flush per chunk, as the printed header says, so a smaller cap means more chunks and more
    // flushes.
    file->Flush();
    result.bytes += *n;
    ++result.chunks;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  bool useNginx = false;
  size_t mib = 64;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--nginx") == 0) useNginx = true;
    else mib = std::stoul(argv[i]);
  }
  std::string body(mib << 20, '\0');
  // Fills the body with a varying pattern so it is not all zero bytes.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + i / 4093);

  zeftest::TempFolder folder("zef-bench");
  zeftest::HttpTestServer server;
  server.SetFile("/Quorvel.exe", body);
  std::optional<zeftest::NginxServer> nginx;
  std::string proxy = server.ProxyText();
  if (useNginx) {
    std::ofstream(folder.path() + "Quorvel.exe", std::ios::binary) << body;
    nginx.emplace(folder.path());
    if (!nginx->Running()) {
      std::fprintf(stderr, "nginx did not start: %s\n", nginx->Failure().c_str());
      return 1;
    }
    proxy = nginx->ProxyText();
  }
  std::printf("peer %s, %zu MiB, write + fdatasync per chunk\n", useNginx ? "nginx" : "test server", mib);
  std::printf("%10s %10s %10s %12s\n", "cap KiB", "MiB/s", "chunks", "avg KiB");
  // Caps run from 16 KiB to 4 MiB, each measured twice.
  for (size_t cap : {16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20}) {
    for (int run = 0; run < 2; ++run) {
      std::string part = folder.path() + "part.tmp";
      // Deletes the part file left by the previous fetch so each fetch starts without it.
      std::remove(part.c_str());
      Result r = Fetch(proxy, cap, part);
      if (r.bytes != body.size()) {
        std::fprintf(stderr, "short transfer: %llu bytes\n", static_cast<unsigned long long>(r.bytes));
        return 1;
      }
      // Example: 64 MiB in 2 s prints 32.0 MiB/s; 65536 KiB over 1024 chunks prints an average of
      // 64.0 KiB.
      std::printf("%10zu %10.1f %10zu %12.1f\n", cap >> 10, static_cast<double>(r.bytes) / (1 << 20) / r.seconds,
                  r.chunks, static_cast<double>(r.bytes) / 1024 / static_cast<double>(r.chunks));
    }
  }
  return 0;
}
