#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/net_error.h"

namespace platform::net {

struct Timeouts {
  uint32_t connectMs = 60000;  // TCP connection to the host or proxy
  uint32_t sendMs = 30000;     // with receiveMs (the longer counts): the wait from sending to the answer
  uint32_t receiveMs = 30000;  // longest silence of the peer once it has started to answer
  // A body that brings fewer than lowSpeedBytes in lowSpeedWindowMs ends like a time-out
  // (Error::TooSlow): a peer trickling a byte now and then never falls silent long enough for
  // receiveMs. Only time spent waiting for body bytes counts, so a reader that pauses is not slow.
  // The head of an answer must be whole within lowSpeedWindowMs of its first line. 0: no such limit.
  uint32_t lowSpeedBytes = 0;
  uint32_t lowSpeedWindowMs = 60000;
};

// Called often (at least every 100 ms) from every thread that waits on this session's requests; it
// must be cheap and thread-safe. Waits end with Error::Aborted once it returns true.
using AbortPredicate = std::function<bool()>;

enum class ProxyAccess {
  Direct,  // the default: no proxy (the environment's proxy variables are not consulted here)
  Named,   // the proxy text and bypass list of SessionOptions
};

// Largest byte count that Request::QueryDataAvailable reports at once, and about what a request
// holds unread before it stops taking bytes from the socket. A reader that flushed every chunk paid
// per chunk (1 MiB chunks ran about ten times as fast as 16 KiB ones, bench/net_chunk_cap_bench);
// one that flushes at checkpoints, as the download's does, reads 512 MiB on loopback as fast with
// 256 KiB chunks as with 1 MiB, and four connections hold 7 MiB less.
inline constexpr size_t kDefaultAvailableCap = 256 * 1024;

struct SessionOptions {
  std::string userAgent;
  ProxyAccess access = ProxyAccess::Direct;
  std::string proxyName;   // proxy text as the user's settings hold it (see ParseProxyList)
  std::string bypassList;  // e.g. "<local>"
  Timeouts timeouts;
  AbortPredicate abort;    // may be empty: never abort
  size_t availableCap = kDefaultAvailableCap;
  // Longest time QueryDataAvailable holds back a few body bytes while more arrive, so a trickling
  // peer is read in batches rather than piece by piece; 0: every piece at once.
  std::chrono::milliseconds batchWait{20};
  bool followRedirects = true;
  // Certificates to trust for HTTPS instead of the system's store; empty: the system's store.
  std::string caFile;
};

// One HTTP client context: user agent, proxy rule, time-outs and a cache of idle connections that
// later requests reuse. Thread-safe: any number of threads may open requests on it at once.
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SessionOptions& Options() const;
  // Proxy endpoint ("http://host:port") for a request to `host`, or empty for a direct request.
  std::string ProxyFor(const std::string& host) const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend std::shared_ptr<Session> OpenSession(const SessionOptions&, Error*);
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using SessionHandle = std::shared_ptr<Session>;

// None (with the reason in *error) when the options are unusable, e.g. a malformed proxy text.
SessionHandle OpenSession(const SessionOptions& options, Error* error = nullptr);

// A target host and port on a session, over plain HTTP or (secure) HTTPS. Nothing is resolved or
// connected until a request is sent. Holding one keeps its session alive. Immutable, so shareable
// between threads.
class Connection {
 public:
  Connection(SessionHandle session, std::string host, uint16_t port, bool secure = false)
      : session_(std::move(session)), host_(std::move(host)), port_(port), secure_(secure) {}

  const SessionHandle& session() const { return session_; }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  // HTTPS: the certificate and host name are verified; redirects never lead to plain HTTP.
  bool secure() const { return secure_; }

 private:
  const SessionHandle session_;
  const std::string host_;
  const uint16_t port_;
  const bool secure_;
};

using ConnectionHandle = std::shared_ptr<Connection>;

// None when there is no session.
ConnectionHandle Connect(const SessionHandle& session, const std::string& host, uint16_t port, bool secure = false);

}  // namespace platform::net
