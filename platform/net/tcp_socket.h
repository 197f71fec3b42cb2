#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

enum class IoStatus { Ok, Timeout, Closed, Failed };

struct IoResult {
  IoStatus status = IoStatus::Failed;
  size_t bytes = 0;
};

// A connected TCP stream with bounded waits, for servers of our own (test and demo servers).
class TcpStream {
 public:
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // Waits up to timeoutMs for bytes; Closed when the peer has finished sending.
  IoResult Read(char* buffer, size_t capacity, uint32_t timeoutMs);
  // Writes all bytes unless the peer goes away or no progress is made for timeoutMs; `bytes` tells
  // how many went out.
  IoResult Write(std::string_view bytes, uint32_t timeoutMs);
  // Ends our sending side (the peer reads the end of the stream) and closes the socket.
  void Close();
  // Caps the kernel's send buffer, so that a peer that stops reading blocks our writes soon.
  void LimitSendBuffer(int bytes);
  // The peer has closed the connection or shut down its sending side (seen without waiting).
  bool PeerClosed() const;

 private:
  friend class TcpListener;
  explicit TcpStream(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A listening TCP socket on one local address.
class TcpListener {
 public:
  // Binds `address` (an IPv4 or IPv6 literal, e.g. "127.0.0.1"); port 0 picks a free port.
  static std::optional<TcpListener> Listen(const std::string& address, uint16_t port);
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  uint16_t Port() const { return port_; }
  // Waits up to timeoutMs for a client; none on time-out or error.
  std::optional<TcpStream> Accept(uint32_t timeoutMs);

 private:
  TcpListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace platform::net
