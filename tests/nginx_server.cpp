/*
 * Runs a private nginx for tests. The constructor makes a unique temporary prefix, picks a port by
 * briefly binding port 0, and has Start write nginx.conf and launch nginx through the shell,
 * trying up to five ports. running_, port_ and failure_ record the outcome. Stop sends the stop
 * signal through the same Command line and waits for the pid file to vanish; the destructor then
 * deletes the prefix.
 */
#include "tests/nginx_server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "platform/net/tcp_socket.h"
#include "tests/file_contents.h"

namespace zeftest {
namespace {

namespace fs = std::filesystem;

// The random number separates concurrent test processes and the counter separates servers in one
// process; tmp/ is made here because every temp path in the config points under it.
std::string UniquePrefix() {
  static std::atomic<int> counter{0};
  std::random_device random;
  fs::path folder = fs::temp_directory_path() /
                    ("zef-nginx-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(folder / "tmp");
  return folder.string() + "/";
}

}  // namespace

std::string NginxServer::Binary() {
  // The first existing path wins; PATH is not searched, so an nginx installed elsewhere counts as
  // absent.
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return "";
}

NginxServer::NginxServer(const std::string& rootFolder, const std::string& hostName, std::optional<NginxTls> tls)
    : root_(rootFolder), hostName_(hostName), tls_(std::move(tls)) {
  if (Binary().empty()) {
    failure_ = "nginx is not installed (scripts/deps.sh installs nginx-light)";
    return;
  }
  prefix_ = UniquePrefix();
  // The free port is found by binding port 0 and releasing it; another process may take it in
  // between, so a failed start is retried on a new port.
  for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
    std::optional<platform::net::TcpListener> probe = platform::net::TcpListener::Listen("127.0.0.1", 0);
    if (!probe) continue;
    uint16_t port = probe->Port();
    // The probe must release the port before nginx tries to bind it.
    probe.reset();
    running_ = Start(port);
  }
}

NginxServer::~NginxServer() {
  Stop();
  if (!prefix_.empty()) {
    std::error_code ec;
    fs::remove_all(prefix_, ec);
  }
}

std::string NginxServer::Origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}
std::string NginxServer::ProxyText() const { return "127.0.0.1:" + std::to_string(port_); }
std::string NginxServer::AccessLog() const { return ReadFile(prefix_ + "access.log"); }

bool NginxServer::WaitForAccessLog(const std::string& text, uint32_t timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Re-reads the whole log every 10 ms, so a match anywhere in earlier lines also counts.
    if (AccessLog().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string NginxServer::Command(const std::string& arguments) const {
  return Binary() + " -p " + prefix_ + " -c " + prefix_ + "nginx.conf -e " + prefix_ + "error.log " + arguments +
         " >>" + prefix_ + "control.log 2>&1";
}

bool NginxServer::Start(uint16_t port) {
  std::string root = root_;
  // "/srv/files" and "/srv/files/" both become "/srv/files/" in the root line.
  if (root.empty() || root.back() != '/') root += '/';
  std::ofstream conf(prefix_ + "nginx.conf", std::ios::trunc);
  // One process, no user switch: works for root and for an ordinary user alike.
  conf << "daemon on;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << prefix_ << "nginx.pid;\nerror_log " << prefix_ << "error.log info;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format zef '$request|$http_range|$status|$body_bytes_sent|$host';\n"
       << "  access_log " << prefix_ << "access.log zef;\n"
       << "  client_body_temp_path " << prefix_ << "tmp/body;\n"
       << "  proxy_temp_path " << prefix_ << "tmp/proxy;\n"
       << "  fastcgi_temp_path " << prefix_ << "tmp/fastcgi;\n"
       << "  uwsgi_temp_path " << prefix_ << "tmp/uwsgi;\n"
       << "  scgi_temp_path " << prefix_ << "tmp/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n  keepalive_timeout 30s;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << (tls_ ? " ssl" : "") << " default_server;\n";
  if (tls_)
    conf << "    ssl_certificate " << tls_->certificateFile << ";\n"
         << "    ssl_certificate_key " << tls_->keyFile << ";\n";
  // Because the listen line has default_server, requests naming other hosts are still served from
  // the same root.
  conf
       << "    server_name " << hostName_ << " 127.0.0.1 localhost;\n"
       << "    root " << root << ";\n"
       << "  }\n"
       << "}\n";
  conf.close();
  // nginx binds its listening socket before it detaches, so a zero exit means the port is served.
  if (std::system(Command("").c_str()) != 0) {
    failure_ = ReadFile(prefix_ + "control.log") + ReadFile(prefix_ + "error.log");
    return false;
  }
  // failure_ is cleared because an earlier failed attempt may have filled it; port_ changes only
  // on success.
  port_ = port;
  failure_.clear();
  return true;
}

void NginxServer::Stop() {
  // Clearing running_ first means the stop command is sent at most once.
  if (!running_) return;
  running_ = false;
  std::system(Command("-s stop").c_str());
  // nginx removes its pid file as it exits.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code ec;
  // The wait is bounded at 10 s; the destructor then removes the prefix whether or not nginx has
  // exited.
  while (fs::exists(prefix_ + "nginx.pid", ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace zeftest
