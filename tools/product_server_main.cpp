// zef-product-server [--size BYTES] [--rate BYTES-PER-SECOND-PER-CONNECTION] [--sign-key SECRET-KEY-FILE]
//                    [--swap] [--tag ETAG] [--stall-after BYTES] [--address IPV4]
// Serves "/Quorvel.exe", "/Quorvelx64.exe" and "/" on 127.0.0.1 (or the --address given, such as a
// network namespace's own), on a free port that it prints as "proxy <address>:<port>", then runs
// until it is killed or its standard input closes.
// --tag: the installers carry this ETag (an empty one: none, and no other validator either).
// --sign-key: each installer is signed with minisign and that key, and its signature served at
// "<installer>.minisig". --swap: as a tampering proxy would, each installer is replaced by another
// file of the same size that announces its own SHA-256 (Repr-Digest); the signature stays the
// genuine installer's. --stall-after: every body sends nothing more after that many of its bytes,
// until the installers are replaced (a break then ends the held ones).
// Lines on standard input act on the server:
//   wait BYTES     answers "sent" once that many body bytes have gone out in all
//   replace [ETAG] replaces both installers with another of the same size and that ETag (none: none),
//                  served without the stall
//   break          closes the connection of every body under way
//   count          answers "sent BYTES": the body bytes that have gone out in all so far
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/hash/sha256.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/minisign_tool.h"
#include "tests/temp_folder.h"

namespace {

constexpr uint64_t kDefaultSize = 8u << 20;
constexpr uint64_t kDefaultRate = 256u << 10;

// A runnable stand-in installer: a shell script that announces itself, then filler bytes that make
// the transfer long enough to watch. Written in place rather than appended byte by byte: tens of
// megabytes are made at start-up, and under ThreadSanitizer appending made that take half a minute.
std::string MakeInstaller(const std::string& name, uint64_t size, uint32_t seed = 2463534242u) {
  std::string body = "#!/bin/sh\necho '" + name +
                     ": demo installer downloaded by Zef Download Manager'\nexit 0\n";
  const size_t header = body.size();
  body.resize(size);
  char* out = body.data();
  uint32_t x = seed;
  for (size_t i = header; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = (i + 1) % 64 == 0 ? '\n' : static_cast<char>('a' + x % 26);
  }
  return body;
}

// A Repr-Digest header line announcing the SHA-256 of `bytes`.
std::string ReprDigestHeader(const std::string& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  const platform::Sha256::Digest digest = sha.Finish();
  return "Repr-Digest: sha-256=:" + platform::EncodeBase64(digest.data(), digest.size()) + ":\r\n";
}

uint64_t ParseCount(const char* text, uint64_t fallback) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  return end && *end == '\0' && v > 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = kDefaultSize, rate = kDefaultRate;
  std::string signKey;
  bool swap = false;
  std::optional<std::string> tag;
  std::optional<uint64_t> stallAfter;
  std::string address = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--swap") {
      swap = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (flag == "--size") size = ParseCount(argv[i + 1], size);
    else if (flag == "--rate") rate = ParseCount(argv[i + 1], rate);
    else if (flag == "--sign-key") signKey = argv[i + 1];
    else if (flag == "--tag") tag = argv[i + 1];
    else if (flag == "--stall-after") stallAfter = ParseCount(argv[i + 1], 1);
    else if (flag == "--address") address = argv[i + 1];
    ++i;
  }
  if (size >= (uint64_t{1} << 31)) {
    std::cerr << "zef-product-server: size must be below 2 GiB\n";
    return 2;
  }
  zeftest::HttpTestServer server(address);
  zeftest::HttpTestServer::Faults throttle;
  throttle.bytesPerSecond = rate;
  zeftest::HttpTestServer::Faults held = throttle;
  held.stallAfterBytes = stallAfter;
  // minisign signs files: each installer is written here for it.
  std::optional<zeftest::TempFolder> scratch;
  if (!signKey.empty()) scratch.emplace("zef-product-server");
  const char* const names[] = {"Quorvel.exe", "Quorvelx64.exe"};
  for (const char* name : names) {
    const std::string path = std::string("/") + name;
    const std::string etag = tag.value_or("\"demo-" + std::to_string(size) + "\"");
    std::string installer = MakeInstaller(name, size);
    if (scratch) {
      const std::string file = scratch->path() + name;
      std::optional<std::string> signature;
      // minisign's own trusted comment, as the maker signs: the time and the installer's name.
      if (zeftest::WriteFile(file, installer))
        signature = zeftest::MinisignSign(signKey, file);
      if (!signature) {
        std::cerr << "zef-product-server: minisign could not sign " << name << " with " << signKey << "\n";
        return 2;
      }
      server.SetFile(path + ".minisig", *signature);
      std::filesystem::remove(file);
    }
    if (swap) {
      // Same size and start, other bytes: the digest it announces is its own.
      std::string other = MakeInstaller(std::string("not ") + name, size);
      server.SetFile(path, other, "\"swapped-" + std::to_string(size) + "\"", ReprDigestHeader(other));
    } else {
      server.SetFile(path, std::move(installer), etag);
    }
    server.SetFaults(path, held);
  }
  server.SetFile("/", "<html><body>Quorvel product server</body></html>\n");
  std::cout << "proxy " << server.ProxyText() << std::endl;
  std::string line;
  uint32_t seed = 2463534242u;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "wait") {
      uint64_t bytes = 0;
      words >> bytes;
      while (!server.WaitForBodyBytesSent(bytes, 1000)) {
      }
      std::cout << "sent" << std::endl;
    } else if (command == "replace") {
      std::string newTag;
      words >> newTag;
      seed = seed * 1664525u + 1013904223u;
      for (const char* name : names) {
        server.SetFile(std::string("/") + name, MakeInstaller(name, size, seed), newTag);
        server.SetFaults(std::string("/") + name, throttle);
      }
      std::cout << "replaced" << std::endl;
    } else if (command == "break") {
      server.BreakBodies();
      std::cout << "broken" << std::endl;
    } else if (command == "count") {
      std::cout << "sent " << server.BodyBytesSent() << std::endl;
    }
  }
  return 0;
}
