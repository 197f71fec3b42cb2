#include "platform/sync/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait_result.h"

namespace platform {

namespace {

constexpr char kRequest[] = "forward";
constexpr char kReply[] = "ok\n";
// The listener looks at its stop flag this often.
constexpr int kPollMs = 200;
// A peer that connects and says nothing is dropped after this.
constexpr int kPeerTimeoutMs = 2000;

std::optional<sockaddr_un> AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A token is sent and taken only as one word of printable characters.
bool Sendable(const std::string& token) {
  if (token.size() > InstanceChannel::kMaxToken) return false;
  for (char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The token of a request line ("forward" or "forward <token>", ending in a newline); nullopt when
// the line is no request.
std::optional<std::string> TokenOf(const std::string& line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  const std::string text = line.substr(0, line.size() - 1);
  if (text == kRequest) return std::string();
  const std::string prefix = std::string(kRequest) + " ";
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string token = text.substr(prefix.size());
  return Sendable(token) ? std::optional<std::string>(token) : std::nullopt;
}

std::string SocketPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const std::string folder = LockFolder();
  if (folder.empty()) return {};
  return folder + name + ".socket";
}

// Reads up to `size` bytes or until a line ends, within the time-out.
std::string ReadLine(int fd, size_t size) {
  std::string text;
  while (text.size() < size && (text.empty() || text.back() != '\n')) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPeerTimeoutMs) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

InstanceChannel::InstanceChannel(const std::string& name, std::function<void(const std::string&)> onRequest)
    : onRequest_(std::move(onRequest)), path_(SocketPath(name)) {
  std::optional<sockaddr_un> address = AddressOf(path_);
  if (path_.empty() || !address) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Only the lock holder gets here, so a socket already there is a dead copy's.
  ::unlink(path_.c_str());
  const mode_t old = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  thread_ = std::make_unique<Thread>([this] { Serve(); });
}

InstanceChannel::~InstanceChannel() {
  stop_.store(true);
  if (thread_) thread_->Join(kInfinite);
  thread_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

void InstanceChannel::Serve() {
  while (!stop_.load()) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only the same user can reach the folder; the uid check keeps it so even if its mode changes.
    ucred cred{};
    socklen_t len = sizeof(cred);
    const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    std::optional<std::string> token;
    if (sameUser) token = TokenOf(ReadLine(peer, sizeof(kRequest) + 1 + kMaxToken + 1));
    if (token) {
      if (onRequest_) onRequest_(*token);
      (void)!::write(peer, kReply, sizeof(kReply) - 1);
    }
    ::close(peer);
  }
}

bool InstanceChannel::RequestForward(const std::string& name, const std::string& token) {
  const std::string request = std::string(kRequest) + (token.empty() || !Sendable(token) ? "" : " " + token) + "\n";
  const std::string path = SocketPath(name);
  std::optional<sockaddr_un> address = AddressOf(path);
  if (path.empty() || !address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 &&
      ::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
    taken = ReadLine(fd, sizeof(kReply)) == kReply;
  }
  ::close(fd);
  return taken;
}

}  // namespace platform
