#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zeftest {

// A certificate and its key for nginx to serve HTTPS with (PEM files).
struct NginxTls {
  std::string certificateFile;
  std::string keyFile;
};

// A real nginx on 127.0.0.1 and a free port, with its own temporary prefix and configuration,
// serving one folder. Absolute-form requests for `hostName` ("GET http://<hostName>/file") are
// served from that folder too, so nginx can stand as the proxy in front of port-80 addresses.
// Static files get nginx's own byte ranges and ETags. The destructor stops nginx (by the pid in its
// own pid file) and removes the prefix.
class NginxServer {
 public:
  explicit NginxServer(const std::string& rootFolder,
                       const std::string& hostName = "download.quorvel.example",
                       std::optional<NginxTls> tls = std::nullopt);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Running() const { return running_; }
  // Why nginx did not start (its own messages included); empty when running.
  const std::string& Failure() const { return failure_; }
  uint16_t Port() const { return port_; }
  std::string Origin() const;     // "http://127.0.0.1:<port>" ("https://" with TLS)
  std::string ProxyText() const;  // "127.0.0.1:<port>"
  // One line per request: "<request line>|<Range header>|<status>|<body bytes>|<host>".
  std::string AccessLog() const;
  // nginx logs a request after its response went out; waits until the log holds `text`.
  bool WaitForAccessLog(const std::string& text, uint32_t timeoutMs) const;

  static std::string Binary();  // the nginx executable, "" when none is installed

 private:
  bool Start(uint16_t port);
  void Stop();
  std::string Command(const std::string& arguments) const;

  std::string root_;
  std::string hostName_;
  std::optional<NginxTls> tls_;
  std::string prefix_;
  uint16_t port_ = 0;
  bool running_ = false;
  std::string failure_;
};

}  // namespace zeftest
