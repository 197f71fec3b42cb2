#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_error.h"
#include "platform/net/session.h"

namespace platform::net {

// One GET request in the pull model: add headers, send, receive the response head, then query and
// read the body. Used by one thread at a time. Every failing call records LastError().
class Request {
 public:
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Adds "Name: value" lines (separated by CRLF) to the request; only before Send.
  bool AddHeaders(std::string_view lines);
  // Connects (or reuses an idle connection) and sends the request; true once the peer answers.
  bool Send();
  // Waits for the head of the final response (redirects followed as the session says).
  bool ReceiveResponse();

  // Status of the final response; none before ReceiveResponse succeeded.
  std::optional<uint32_t> StatusCode() const;
  // First value of a response header, matched case-insensitively; none when absent.
  std::optional<std::string> Header(std::string_view name) const;

  // Waits until body bytes are ready; their count (at most the session's cap), 0 at the end of the
  // body, none on failure. Fewer than a batch of bytes may be held up to the session's batchWait.
  std::optional<size_t> QueryDataAvailable();
  // Copies up to `count` body bytes, waiting for some if none are ready; 0 at the end of the body.
  std::optional<size_t> Read(char* buffer, size_t count);
  // Waits until at least `count` body bytes (at most the session's cap) are ready or the body has
  // ended, and shows the ready ones without taking them: the next Read starts with them. The view
  // holds until the next call on the request; none on failure.
  std::optional<std::string_view> PeekBody(size_t count);
  // Waits up to `limit` for body bytes; false when none came in that time. True as well when the
  // transfer has ended or failed: the next QueryDataAvailable says how.
  bool WaitForBody(std::chrono::milliseconds limit);

  Error LastError() const { return lastError_; }

  struct Impl;

 private:
  friend std::unique_ptr<Request> OpenRequest(const ConnectionHandle&, const std::string&,
                                              const std::vector<std::string>&);
  explicit Request(std::unique_ptr<Impl> impl);
  bool Fail(Error error);

  std::unique_ptr<Impl> impl_;
  Error lastError_ = Error::None;
};

using RequestHandle = std::unique_ptr<Request>;

// A GET request for `path` (absolute path plus query; empty means "/"). The accept types become one
// Accept header, in order, joined by ", "; with none, no Accept header is sent. None without a
// connection.
RequestHandle OpenRequest(const ConnectionHandle& connection, const std::string& path,
                          const std::vector<std::string>& acceptTypes);

}  // namespace platform::net
