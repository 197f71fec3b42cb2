#include "tests/tinyproxy.h"

#include <filesystem>
#include <fstream>

#include "platform/net/tcp_socket.h"
#include "tests/piped_program.h"
#include "tests/wait_until.h"

namespace zeftest {

namespace {

constexpr int kAttempts = 5;

// tinyproxy wants a port number of its own choosing: take one the system just handed out. Another
// program may grab it first, so the caller tries again when tinyproxy cannot listen.
uint16_t FreshPort() {
  std::optional<platform::net::TcpListener> probe = platform::net::TcpListener::Listen("127.0.0.1", 0);
  return probe ? probe->Port() : 0;
}

// A port that cannot be bound is one a program listens on.
bool Taken(uint16_t port) { return !platform::net::TcpListener::Listen("127.0.0.1", port).has_value(); }

}  // namespace

LoopbackTinyproxy::LoopbackTinyproxy(const std::string& folder, const std::string& host, uint16_t upstreamPort) {
  if (!OnPath("tinyproxy")) return;
  std::filesystem::create_directories(folder);
  const std::string config = folder + "/tinyproxy.conf";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const uint16_t port = FreshPort();
    if (port == 0) continue;
    std::ofstream(config, std::ios::trunc) << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                           << "Timeout 60\nMaxClients 20\nLogLevel Error\n"
                                           << "Upstream http 127.0.0.1:" << upstreamPort << " \"" << host << "\"\n";
    program_ = std::make_unique<PipedProgram>(std::vector<std::string>{"tinyproxy", "-d", "-c", config});
    if (!program_->Started()) return;
    // Listening, or gone because the port was taken meanwhile.
    bool exited = false;
    const bool listening = WaitUntil([&] {
      if (program_->WaitFor(std::chrono::milliseconds(0))) {
        exited = true;
        return true;
      }
      return Taken(port);
    });
    if (listening && !exited) {
      port_ = port;
      return;
    }
    program_.reset();
  }
}

LoopbackTinyproxy::~LoopbackTinyproxy() = default;

}  // namespace zeftest
