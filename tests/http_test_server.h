#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/tcp_socket.h"

namespace zeftest {

// The present moment as an HTTP date (IMF-fixdate), as a server with a clock sends it.
std::string HttpDateNow();

// An HTTP/1.1 server for tests, on 127.0.0.1 (or another address given) and a free port, serving
// files from memory.
//
// - GET and HEAD; keep-alive connections; single byte ranges ("bytes=a-b", "bytes=a-", "bytes=-n")
//   answered with 206 and Content-Range, unsatisfiable ones with 416; ETag sent when a file has one.
// - Absolute-form targets ("GET http://host/path") are served like origin-form ones, so the server
//   is also the proxy through which the client reaches port-80 addresses of any host name.
// - Answers with a file carry the Date of the moment, unless the file's own headers name one.
// - Every request is logged (target, host, headers, connection number) for assertions.
// - If-Range honoured: a range whose If-Range is not the file's strong ETag or its Last-Modified text
//   exactly is answered 200 with the whole file.
// - Faults per path, for all requests or the next N: ignore ranges, shift the Content-Range start,
//   drop the connection after N body bytes, stall after N body bytes (until ReleaseStalls()), throttle (the range from byte 0 apart), omit Content-Length, send a chunked
//   body, force a status (with a Retry-After), send a given Content-Length text, overrun the asked range,
//   answer ranges whole from a shorter copy, gzip the body unasked, wrap ranges in a multipart body;
//   plus redirects.
// - SetFile replaces a file and its tag at once; responses already under way keep the old bytes.
// - BreakBodies closes the connection of every body under way.
// - SetGeneratedFile serves a file of any size whose bytes are computed from their offsets, so a
//   file of several GiB costs no memory (gzipBody then holds the answer's bytes in memory).
// Thread-safe. The destructor ends every connection (stalled ones too) and joins all threads.
class HttpTestServer {
 public:
  struct Faults {
    bool ignoreRange = false;                  // ranged requests get 200 with the whole body
    bool ignoreIfRange = false;                // ranges are served whatever If-Range says
    bool acceptRangesNone = false;             // say "Accept-Ranges: none" (ranges still served)
    int64_t contentRangeShift = 0;             // ranged answers start this far from the asked start
    uint64_t rangeOverrun = 0;                 // ranged answers run this many bytes past the asked end
    std::optional<uint64_t> dropAfterBytes;    // close the connection after this many body bytes
    std::optional<uint64_t> stallAfterBytes;   // then send nothing until ReleaseStalls() or the end
    bool stallBeforeAnswer = false;            // not even the head until ReleaseStalls() or the end
    uint64_t bytesPerSecond = 0;               // body throttle per connection; 0: unlimited
    uint64_t bytesPerSecondFromZero = 0;       // the throttle of a range from byte 0 instead (one fast
                                               // connection among slow ones); 0: bytesPerSecond
    std::optional<uint32_t> sendTimeoutMs;     // close when the client takes no bytes for this long
    bool omitContentLength = false;            // the body ends when the connection closes
    bool chunked = false;                      // chunked transfer encoding
    int status = 0;                            // answer this status (e.g. 404) with a short body
    std::string retryAfter;                    // sent as Retry-After with that status; empty: none
    std::optional<uint64_t> wholeAnswerSize;   // ranges other than the first byte get 200 with this
                                               // many leading bytes of the file (a stale or cut copy)
    std::optional<std::string> contentLength;  // send this Content-Length text; body whole, then close
    std::optional<std::string> redirectRanges;  // ranges other than the first byte get a 302 to
                                                // this location
    bool gzipBody = false;                     // "Content-Encoding: gzip", the body in a gzip stream
                                               // (stored, uncompressed blocks), unasked
    bool multipartRanges = false;              // ranges other than the first byte come as one part of
                                               // a multipart/byteranges body
    int remaining = -1;                        // how many more requests get these faults; -1: all
  };

  struct RecordedRequest {
    uint64_t connection = 0;  // 1 for the first connection accepted, and so on
    std::string method;
    std::string target;       // as received
    std::string path;         // target without scheme and authority
    std::string host;         // from an absolute-form target, else the Host header
    bool absoluteForm = false;
    std::chrono::milliseconds at{0};  // when its head was read, on the server's clock
    std::vector<std::pair<std::string, std::string>> headers;

    // First value of a header, matched case-insensitively.
    std::optional<std::string> Header(std::string_view name) const;
  };

  // `address`: an IPv4 address of this machine; a network namespace's own for a server on a link.
  explicit HttpTestServer(std::string address = "127.0.0.1");
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Origin() const;     // "http://<address>:<port>"
  std::string ProxyText() const;  // "<address>:<port>", the form of a user's proxy setting

  // `etag` is the header value as sent (quotes included); empty: no ETag header.
  // `headers` are further header lines sent with it, each ending in CRLF (e.g. Last-Modified).
  void SetFile(const std::string& path, std::string body, std::string etag = "", std::string headers = "");
  // Writes the `count` bytes of a generated file that start at `offset` to `out`.
  using Generator = std::function<void(uint64_t offset, char* out, size_t count)>;
  // A file of `size` bytes made by `generate` (thread-safe; called for every slice sent); `etag` and
  // `headers` as for SetFile.
  void SetGeneratedFile(const std::string& path, uint64_t size, Generator generate, std::string etag = "",
                        std::string headers = "");
  // After `requests` more requests for `path` have been answered, the file is replaced as by SetFile.
  void ReplaceFileAfter(const std::string& path, int requests, std::string body, std::string etag,
                        std::string headers = "");
  void RemoveFile(const std::string& path);
  // Machines behind the name: requests for `path` are answered in turn by each of `copies` (its
  // body, tag and headers), as a round-robin front would. Replaces the file set for `path`.
  void SetMachines(const std::string& path, std::vector<std::pair<std::string, std::string>> copies,
                   std::string headers = "");
  void SetFaults(const std::string& path, Faults faults);
  // Faults that follow once those set before have served their `remaining` requests.
  void QueueFaults(const std::string& path, Faults faults);
  void ClearFaults(const std::string& path);
  void AddRedirect(const std::string& from, const std::string& location, int status = 302);
  void ReleaseStalls();
  // Ends every body under way now by closing its connection, as a network that breaks would.
  void BreakBodies();
  // The clock that stamps recorded requests (a test's simulated one); the steady clock until set.
  void SetClock(std::function<std::chrono::milliseconds()> now);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
  void ClearLog();
  // Waits until at least `count` requests have been logged.
  bool WaitForRequests(size_t count, uint32_t timeoutMs) const;
  size_t ConnectionCount() const;
  // The most response bodies that were being sent at one moment (one per busy connection that its
  // client has not closed).
  size_t PeakBodiesAtOnce() const;
  // Body bytes written to clients so far, over all responses.
  uint64_t BodyBytesSent() const;
  bool WaitForBodyBytesSent(uint64_t count, uint32_t timeoutMs) const;
  // Connections closed because their client took no bytes for the send time-out.
  bool WaitForIdleCloses(size_t count, uint32_t timeoutMs) const;

 private:
  struct File {
    std::shared_ptr<const std::string> body;  // null for a generated file
    std::string etag;
    std::string headers;
    std::shared_ptr<const Generator> generate;  // set for a generated file
    uint64_t generatedSize = 0;
  };
  // The bytes of one answer: a piece of a file in memory, or of a generated one.
  struct Body {
    std::string_view memory;
    const Generator* generate = nullptr;
    uint64_t offset = 0;  // of the generated file's first byte sent
    uint64_t size = 0;
    // `count` bytes from `at`; generated ones are made in `scratch`.
    std::string_view Piece(uint64_t at, size_t count, std::string& scratch) const;
  };
  struct Replacement {
    int requestsLeft = 0;
    File file;
  };
  struct Redirect {
    std::string location;
    int status = 302;
  };

  void AcceptLoop();
  void Serve(platform::net::TcpStream stream, uint64_t connection);
  // False when the connection must close after this exchange.
  bool Respond(platform::net::TcpStream& stream, const RecordedRequest& request);
  bool SendBody(platform::net::TcpStream& stream, const Body& body, Faults faults, bool chunked);
  // Gives up (false) after `idleLimitMs` without progress when it is given.
  bool WriteAll(platform::net::TcpStream& stream, std::string_view bytes,
                std::optional<uint32_t> idleLimitMs = std::nullopt);
  std::optional<Faults> TakeFaults(const std::string& path);

  const std::string address_;
  std::optional<platform::net::TcpListener> listener_;  // set before the accept thread starts
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex m_;
  mutable std::condition_variable changed_;              // with m_: log, bytes, stall release
  std::map<std::string, File> files_;                    // guarded by m_
  std::map<std::string, std::deque<Faults>> faults_;     // guarded by m_; the first serves now
  std::map<std::string, Replacement> replacements_;      // guarded by m_
  std::map<std::string, Redirect> redirects_;            // guarded by m_
  struct Machines {
    std::vector<File> copies;
    size_t next = 0;
  };
  std::map<std::string, Machines> machines_;             // guarded by m_
  std::vector<RecordedRequest> log_;                     // guarded by m_
  std::function<std::chrono::milliseconds()> clock_;     // guarded by m_; empty: the steady clock
  uint64_t connections_ = 0;                             // guarded by m_
  uint64_t bodyBytesSent_ = 0;                           // guarded by m_
  size_t idleCloses_ = 0;                                // guarded by m_
  std::vector<const platform::net::TcpStream*> bodiesSending_;  // guarded by m_; streams sending a body
  size_t peakBodiesSending_ = 0;                         // guarded by m_
  uint64_t stallGeneration_ = 0;                         // guarded by m_
  std::atomic<uint64_t> breakGeneration_{0};
  std::vector<std::thread> workers_;                     // guarded by m_
  std::thread acceptor_;
};

}  // namespace zeftest
