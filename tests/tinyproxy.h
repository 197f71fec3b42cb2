#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zeftest {

class PipedProgram;

// Debian's tinyproxy on 127.0.0.1, forwarding plain HTTP for loopback clients; its configuration
// goes into `folder`. Requests for `host` go on to the proxy at 127.0.0.1:`upstreamPort` (a test
// server that answers absolute-form requests), so no address needs a server on port 80. Requests it
// forwards carry its "Via: 1.1 tinyproxy ..." header.
class LoopbackTinyproxy {
 public:
  LoopbackTinyproxy(const std::string& folder, const std::string& host, uint16_t upstreamPort);
  ~LoopbackTinyproxy();
  LoopbackTinyproxy(const LoopbackTinyproxy&) = delete;
  LoopbackTinyproxy& operator=(const LoopbackTinyproxy&) = delete;

  // False when tinyproxy is missing or would not listen.
  bool Started() const { return port_ != 0; }
  uint16_t Port() const { return port_; }

 private:
  std::unique_ptr<PipedProgram> program_;
  uint16_t port_ = 0;
};

}  // namespace zeftest
