/*
 * Wraps POSIX sockets in two move-only owners of one file descriptor each: TcpListener binds and
 * listens, and its Accept hands out TcpStream objects for incoming connections. Every accept, read
 * and write step first waits with poll for at most the given time. Results come back as an
 * IoStatus with a byte count rather than through errno. A descriptor of -1 marks an object that
 * owns nothing, such as a moved-from or closed one, and every operation checks for it before
 * touching the socket.
 */
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::net {
namespace {

// Waits for `events` on fd; 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, uint32_t timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(timeoutMs));
    // A signal that interrupts the wait restarts it with the full timeoutMs, not with the time
    // left.
    if (n < 0 && errno == EINTR) continue;
    // poll's count of ready descriptors, at most 1 here, becomes one of three results. An error or
    // hang-up on fd also counts as ready, so the recv or send that follows reports it.
    return n < 0 ? -1 : (n == 0 ? 0 : 1);
  }
}

}  // namespace

// The moved-from stream is left at -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed before the other's is taken over. The self-check keeps a
    // self-move from closing the socket it would then keep.
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() { Close(); }

IoResult TcpStream::Read(char* buffer, size_t capacity, uint32_t timeoutMs) {
  if (fd_ < 0) return {IoStatus::Failed, 0};
  int ready = WaitFor(fd_, POLLIN, timeoutMs);
  if (ready == 0) return {IoStatus::Timeout, 0};
  if (ready < 0) return {IoStatus::Failed, 0};
  for (;;) {
    // One recv only: it may return fewer bytes than capacity, and the caller loops if it needs
    // more.
    ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset by the peer counts as Closed, like an orderly end, so callers treat both as the end
    // of the connection.
    if (n < 0) return {errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed, 0};
    // Zero bytes from a socket that poll reported readable is the peer's end of stream.
    if (n == 0) return {IoStatus::Closed, 0};
    return {IoStatus::Ok, static_cast<size_t>(n)};
  }
}

bool TcpStream::PeerClosed() const {
  if (fd_ < 0) return true;
  // POLLRDHUP reports that the peer shut down its sending side. The zero time-out below makes this
  // a check without waiting, and poll reports POLLHUP and POLLERR even though they are not asked
  // for.
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void TcpStream::LimitSendBuffer(int bytes) {
  // Linux doubles the requested size for its own bookkeeping.
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

IoResult TcpStream::Write(std::string_view bytes, uint32_t timeoutMs) {
  if (fd_ < 0) return {IoStatus::Failed, 0};
  size_t sent = 0;
  // Each pass waits up to timeoutMs afresh, so the time-out bounds a stretch without progress, not
  // the whole write.
  while (sent < bytes.size()) {
    int ready = WaitFor(fd_, POLLOUT, timeoutMs);
    if (ready == 0) return {IoStatus::Timeout, sent};
    if (ready < 0) return {IoStatus::Failed, sent};
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; it fails with EPIPE
    // instead, which is mapped to Closed below.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // An EAGAIN after POLLOUT goes back to waiting rather than failing.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // `sent` counts the bytes already out, so the caller learns how far a partial write got.
    if (n < 0) return {(errno == EPIPE || errno == ECONNRESET) ? IoStatus::Closed : IoStatus::Failed, sent};
    sent += static_cast<size_t>(n);
  }
  return {IoStatus::Ok, sent};
}

void TcpStream::Close() {
  // A second Close, or the destructor after Close, does nothing because fd_ is already -1.
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  ::close(fd_);
  fd_ = -1;
}

// The text is tried first as IPv4, then as IPv6; anything else, a host name included, gives no
// listener.
std::optional<TcpListener> TcpListener::Listen(const std::string& address, uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  // Both views alias one sockaddr_storage, which is large enough for either; only the view of the
  // parsed family is filled.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // SO_REUSEADDR lets a restarted server bind the port again while old connections still sit in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The backlog of 64 bounds connections that are pending but not yet accepted.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // With port 0 the kernel picks the port during bind; getsockname reads it back so that Port()
  // reports the real one.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  uint16_t actual = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return TcpListener(fd, actual);
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    // A listener sends nothing, so it is closed without a shutdown.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<TcpStream> TcpListener::Accept(uint32_t timeoutMs) {
  // A time-out and a poll error both give no stream, so the caller cannot tell them apart.
  if (fd_ < 0 || WaitFor(fd_, POLLIN, timeoutMs) != 1) return std::nullopt;
  // The peer's address is not wanted, hence the null pointers. CLOEXEC applies here as it does for
  // the listener.
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return TcpStream(fd);
}

}  // namespace platform::net
