// zef-product-server [--size BYTES] [--rate BYTES-PER-SECOND-PER-CONNECTION]
// Serves "/Quorvel.exe", "/Quorvelx64.exe" and "/" on 127.0.0.1, on a free port that it prints as
// "proxy 127.0.0.1:<port>", then runs until it is killed or its standard input closes.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/http_test_server.h"

namespace {

constexpr uint64_t kDefaultSize = 8u << 20;
constexpr uint64_t kDefaultRate = 256u << 10;

// A runnable stand-in installer: a shell script that announces itself, then filler bytes that make
// the transfer long enough to watch.
std::string MakeInstaller(const std::string& name, uint64_t size) {
  std::string body = "#!/bin/sh\necho '" + name +
                     ": demo installer downloaded by Zef Download Manager'\nexit 0\n";
  uint32_t x = 2463534242u;
  while (body.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    body += static_cast<char>('a' + x % 26);
    if (body.size() % 64 == 0) body.back() = '\n';
  }
  body.resize(size);
  return body;
}

uint64_t ParseCount(const char* text, uint64_t fallback) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  return end && *end == '\0' && v > 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = kDefaultSize, rate = kDefaultRate;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--size") size = ParseCount(argv[i + 1], size);
    else if (flag == "--rate") rate = ParseCount(argv[i + 1], rate);
  }
  if (size >= (uint64_t{1} << 31)) {
    std::cerr << "zef-product-server: size must be below 2 GiB\n";
    return 2;
  }
  zeftest::HttpTestServer server;
  zeftest::HttpTestServer::Faults throttle;
  throttle.bytesPerSecond = rate;
  for (const char* name : {"Quorvel.exe", "Quorvelx64.exe"}) {
    std::string path = std::string("/") + name;
    server.SetFile(path, MakeInstaller(name, size), "\"demo-" + std::to_string(size) + "\"");
    server.SetFaults(path, throttle);
  }
  server.SetFile("/", "<html><body>Quorvel product server</body></html>\n");
  std::cout << "proxy " << server.ProxyText() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
