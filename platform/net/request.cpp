#include "platform/net/request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/net/curl_transfer.h"
#include "platform/text/ascii.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait inside the client library, so the abort predicate is polled often enough.
constexpr int kPollSliceMs = 50;
constexpr long kMaxRedirects = 10;
// Larger socket reads per call: fewer, bigger chunks for a reader that flushes each one.
constexpr long kReceiveBufferBytes = 256 * 1024;
// A batch of body bytes worth a pass of the reader; fewer wait at most the session's batchWait. Four
// connections at 16 MiB/s each spent 0.43 s of CPU on 256 MiB with 64 KiB batches and 0.37 s with
// 128 KiB, most of the difference sleeps and wake-ups; a batch still fills within the wait there.
constexpr size_t kBatchBytes = 128 * 1024;
// Shortest sleep while a batch fills: a fast peer's batch comes within it.
constexpr auto kShortestBatchSleep = std::chrono::microseconds(200);

// A host the URL can carry as it stands: a DNS name or IPv4 address, or an IPv6 address in brackets.
bool IsValidHost(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// Escapes the bytes that may not appear raw in a request target; '%' is kept, so escaped paths pass.
std::string EscapePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || (path.front() != '/' && path.front() != '?')) out += '/';
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return Error::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Error::NameNotResolved;
    case CURLE_COULDNT_CONNECT: return Error::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return Error::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return Error::ConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS: return Error::TooManyRedirects;
    case CURLE_URL_MALFORMAT: return Error::InvalidArgument;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return Error::InvalidResponse;
    // Our own addresses are always HTTP or HTTPS: only a redirect leads elsewhere (or to plain HTTP
    // from HTTPS).
    case CURLE_UNSUPPORTED_PROTOCOL: return Error::RedirectRefused;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return Error::CertificateRejected;
    case CURLE_SSL_CONNECT_ERROR: return Error::SecureChannelFailed;
    default: return Error::Internal;
  }
}

bool IsFollowedRedirect(uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct Request::Impl {
  enum class Phase { Opened, Sent, Received };

  ConnectionHandle connection;
  const SessionOptions* options = nullptr;  // owned by the session, which `connection` keeps alive
  std::unique_ptr<TransferSlot> slot;
  std::string url;
  std::string proxy;
  curl_slist* headerList = nullptr;
  Phase phase = Phase::Opened;
  bool inMulti = false;

  // Response head: the block being received, replaced by each new status line (redirects, 1xx).
  uint32_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool headersComplete = false;
  bool responseStarted = false;
  Clock::time_point headStarted;  // the first line of the answer's head

  // Body bytes received and not yet read; the transfer pauses while they reach the cap.
  std::string body;
  size_t bodyPos = 0;
  bool paused = false;
  Clock::time_point firstUnread;  // when the oldest unread body byte was taken in

  bool done = false;
  CURLcode result = CURLE_OK;
  Clock::time_point lastActivity = Clock::now();

  // Low-speed window: time spent waiting for body bytes and the body bytes it brought.
  Clock::duration speedWaited{};
  uint64_t speedBytes = 0;

  ~Impl() {
    if (slot) {
      if (inMulti) curl_multi_remove_handle(slot->multi, slot->easy);
      connection->session()->impl().ReturnSlot(std::move(slot));
    }
    curl_slist_free_all(headerList);
  }

  size_t Buffered() const { return body.size() - bodyPos; }

  void OnHeaderLine(std::string_view line) {
    lastActivity = Clock::now();
    if (!responseStarted) headStarted = lastActivity;
    responseStarted = true;
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      headers.clear();
      headersComplete = false;
      status = 0;
      size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
          status = static_cast<uint32_t>(std::stoul(std::string(code)));
      }
      return;
    }
    std::string_view trimmed = text::TrimBlanks(line);
    if (trimmed.empty()) {
      bool interim = status >= 100 && status < 200 && status != 101;
      bool followed = options->followRedirects && IsFollowedRedirect(status) && FindHeader("Location");
      if (status != 0 && !interim && !followed) headersComplete = true;
      return;
    }
    size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    headers.emplace_back(std::string(text::TrimBlanks(trimmed.substr(0, colon))), std::string(text::TrimBlanks(trimmed.substr(colon + 1))));
  }

  size_t OnBody(const char* data, size_t size) {
    if (Buffered() >= options->availableCap) {
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (bodyPos > 0 && bodyPos >= body.size() / 2) {
      body.erase(0, bodyPos);
      bodyPos = 0;
    }
    lastActivity = Clock::now();
    if (Buffered() == 0) firstUnread = lastActivity;
    body.append(data, size);
    speedBytes += size;
    responseStarted = true;
    headersComplete = true;
    return size;
  }

  const std::string* FindHeader(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (text::EqualsNoCase(key, name)) return &value;
    return nullptr;
  }

  bool RequestWentOut() const {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(slot->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return pretransfer > 0 || responseStarted;
  }

  void Resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(slot->easy, CURLPAUSE_CONT);
  }

  // Runs the transfer until `ready` holds or the transfer has ended; false on abort, time-out or a
  // library failure (the transfer's own outcome is in `done` and `result`).
  bool Drive(const std::function<bool()>& ready, Error& error) {
    const Timeouts& t = options->timeouts;
    lastActivity = Clock::now();
    // Time outside this wait belongs to the reader (writing, paused), not to the peer.
    Clock::time_point speedTick = lastActivity;
    const bool speedLimited = phase == Phase::Received && t.lowSpeedBytes > 0;
    for (;;) {
      if (speedLimited) {
        const Clock::time_point now = Clock::now();
        speedWaited += now - speedTick;
        speedTick = now;
      }
      if (ready() || done) return true;
      if (speedLimited) {
        if (speedWaited >= std::chrono::milliseconds(t.lowSpeedWindowMs)) {
          if (speedBytes < t.lowSpeedBytes) {
            error = Error::TooSlow;
            return false;
          }
          speedWaited = {};
          speedBytes = 0;
        }
      }
      // A head sent a line at a time is never silent for long, yet may never end: it must be whole
      // within the low-speed window of its first line.
      if (phase == Phase::Sent && responseStarted && !headersComplete && t.lowSpeedBytes > 0 &&
          Clock::now() - headStarted > std::chrono::milliseconds(t.lowSpeedWindowMs)) {
        error = Error::TooSlow;
        return false;
      }
      if (options->abort && options->abort()) {
        error = Error::Aborted;
        return false;
      }
      int running = 0;
      if (curl_multi_perform(slot->multi, &running) != CURLM_OK) {
        error = Error::Internal;
        return false;
      }
      CollectDone();
      if (ready() || done) return true;
      // The connect phase has its own limit inside the library; silence is timed from then on.
      if (!paused && RequestWentOut()) {
        auto limit = std::chrono::milliseconds(responseStarted ? t.receiveMs : std::max(t.sendMs, t.receiveMs));
        if (Clock::now() - lastActivity > limit) {
          error = Error::Timeout;
          return false;
        }
      }
      curl_multi_poll(slot->multi, nullptr, 0, kPollSliceMs, nullptr);
    }
  }

  // Runs the transfer without waiting while it keeps delivering and the cap is not reached.
  void Gather() {
    while (!done && !paused && Buffered() < options->availableCap) {
      size_t before = Buffered();
      int running = 0;
      if (curl_multi_perform(slot->multi, &running) != CURLM_OK) return;
      CollectDone();
      if (Buffered() == before) return;
    }
  }

  // A peer that trickles (rate-limited servers may send a few hundred bytes at a time) would have
  // the reader take every piece as it lands, each pass a file write and several system calls.
  // Unread bytes short of a batch wait up to batchWait from the oldest of them; each sleep lasts
  // as long as the rate seen so far needs to fill the batch, so a fast peer is hardly held.
  void AwaitBatch() {
    const size_t batch = std::min(kBatchBytes, options->availableCap);
    const Clock::time_point until = firstUnread + options->batchWait;
    for (;;) {
      if (done || paused || Buffered() == 0 || Buffered() >= batch) return;
      const Clock::time_point now = Clock::now();
      if (now >= until) return;
      if (options->abort && options->abort()) return;  // the next wait reports it
      const Clock::duration filling = (now - firstUnread) * static_cast<int64_t>(batch - Buffered()) /
                                      static_cast<int64_t>(Buffered());
      std::this_thread::sleep_for(std::clamp<Clock::duration>(filling, kShortestBatchSleep, until - now));
      Gather();
    }
  }

  void CollectDone() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot->easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self) {
    static_cast<Impl*>(self)->OnHeaderLine(std::string_view(data, size * count));
    return size * count;
  }
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Impl*>(self)->OnBody(data, size * count);
  }
};

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;

bool Request::Fail(Error error) {
  lastError_ = error;
  return false;
}

bool Request::AddHeaders(std::string_view lines) {
  if (impl_->phase != Impl::Phase::Opened) return Fail(Error::WrongState);
  std::vector<std::string> parsed;
  size_t i = 0;
  while (i < lines.size()) {
    size_t end = lines.find("\r\n", i);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(i, end - i);
    i = end + 2;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    bool bad = colon == std::string_view::npos || colon == 0 || text::TrimBlanks(line.substr(0, colon)).size() != colon;
    for (char c : line)
      if (c == '\r' || c == '\n' || c == '\0') bad = true;
    if (bad) return Fail(Error::InvalidArgument);
    parsed.emplace_back(line);
  }
  if (parsed.empty()) return Fail(Error::InvalidArgument);
  for (const std::string& header : parsed) {
    curl_slist* next = curl_slist_append(impl_->headerList, header.c_str());
    if (!next) return Fail(Error::Internal);
    impl_->headerList = next;
  }
  return true;
}

bool Request::Send() {
  Impl& r = *impl_;
  if (r.phase != Impl::Phase::Opened) return Fail(Error::WrongState);
  if (!IsValidHost(r.connection->host())) return Fail(Error::NameNotResolved);
  CURL* easy = r.slot->easy;
  const SessionOptions& o = *r.options;
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure address never continues over plain HTTP, not even through a redirect.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, r.connection->secure() ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, o.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, r.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, o.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.headerList);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.timeouts.connectMs));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  if (curl_multi_add_handle(r.slot->multi, easy) != CURLM_OK) return Fail(Error::Internal);
  r.inMulti = true;
  r.phase = Impl::Phase::Sent;
  Error error = Error::None;
  if (!r.Drive([&r] { return r.RequestWentOut(); }, error)) return Fail(error);
  if (r.done && r.result != CURLE_OK && !r.responseStarted) return Fail(MapCurlError(r.result));
  return true;
}

bool Request::ReceiveResponse() {
  Impl& r = *impl_;
  if (r.phase != Impl::Phase::Sent) return Fail(Error::WrongState);
  Error error = Error::None;
  if (!r.Drive([&r] { return r.headersComplete; }, error)) return Fail(error);
  if (!r.headersComplete) {
    if (!r.done || r.result != CURLE_OK || r.status == 0)
      return Fail(r.result != CURLE_OK ? MapCurlError(r.result) : Error::InvalidResponse);
    r.headersComplete = true;  // a redirect the library did not follow: it is the final response
  }
  r.phase = Impl::Phase::Received;
  return true;
}

std::optional<uint32_t> Request::StatusCode() const {
  if (impl_->phase != Impl::Phase::Received) return std::nullopt;
  return impl_->status;
}

std::optional<std::string> Request::Header(std::string_view name) const {
  if (impl_->phase != Impl::Phase::Received) return std::nullopt;
  const std::string* value = impl_->FindHeader(name);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<size_t> Request::QueryDataAvailable() {
  Impl& r = *impl_;
  if (r.phase != Impl::Phase::Received) {
    Fail(Error::WrongState);
    return std::nullopt;
  }
  if (r.Buffered() == 0) {
    r.Resume();
    Error error = Error::None;
    if (!r.Drive([&r] { return r.Buffered() > 0; }, error)) {
      Fail(error);
      return std::nullopt;
    }
    if (r.Buffered() == 0) {
      if (r.result != CURLE_OK) {
        Fail(MapCurlError(r.result));
        return std::nullopt;
      }
      return 0;
    }
    // Take in what the socket already holds, so a fast peer yields few large chunks.
    r.Gather();
  }
  r.AwaitBatch();
  return std::min(r.Buffered(), r.options->availableCap);
}

std::optional<size_t> Request::Read(char* buffer, size_t count) {
  std::optional<size_t> available = QueryDataAvailable();
  if (!available) return std::nullopt;
  Impl& r = *impl_;
  size_t n = std::min(*available, count);
  if (n > 0) {
    std::memcpy(buffer, r.body.data() + r.bodyPos, n);
    r.bodyPos += n;
    if (r.bodyPos == r.body.size()) {
      r.body.clear();
      r.bodyPos = 0;
    }
    if (r.Buffered() < r.options->availableCap) r.Resume();
  }
  return n;
}

std::optional<std::string_view> Request::PeekBody(size_t count) {
  Impl& r = *impl_;
  if (r.phase != Impl::Phase::Received) {
    Fail(Error::WrongState);
    return std::nullopt;
  }
  const size_t wanted = std::min(count, r.options->availableCap);
  if (r.Buffered() < wanted) {
    r.Resume();
    Error error = Error::None;
    if (!r.Drive([&r, wanted] { return r.Buffered() >= wanted; }, error)) {
      Fail(error);
      return std::nullopt;
    }
    // A body cut short is a failure even where it brought some bytes: Read reports it at its end.
    if (r.Buffered() < wanted && r.result != CURLE_OK) {
      Fail(MapCurlError(r.result));
      return std::nullopt;
    }
  }
  return std::string_view(r.body).substr(r.bodyPos);
}

bool Request::WaitForBody(std::chrono::milliseconds limit) {
  Impl& r = *impl_;
  if (r.phase != Impl::Phase::Received || r.Buffered() > 0 || r.done) return true;
  r.Resume();
  const Clock::time_point deadline = Clock::now() + limit;
  Error error = Error::None;
  if (!r.Drive([&r, deadline] { return r.Buffered() > 0 || Clock::now() >= deadline; }, error)) return true;
  return r.Buffered() > 0 || r.done;
}

RequestHandle OpenRequest(const ConnectionHandle& connection, const std::string& path,
                          const std::vector<std::string>& acceptTypes) {
  if (!connection) return nullptr;
  Session::Impl& session = connection->session()->impl();
  auto impl = std::make_unique<Request::Impl>();
  impl->connection = connection;
  impl->options = &session.options;
  impl->slot = session.TakeSlot();
  if (!impl->slot) return nullptr;
  impl->url = (connection->secure() ? "https://" : "http://") + connection->host() + ":" + std::to_string(connection->port()) + EscapePath(path);
  impl->proxy = connection->session()->ProxyFor(connection->host());
  std::string accept = "Accept:";
  for (size_t i = 0; i < acceptTypes.size(); ++i) accept += (i ? ", " : " ") + acceptTypes[i];
  impl->headerList = curl_slist_append(nullptr, accept.c_str());
  if (!impl->headerList) return nullptr;
  return RequestHandle(new Request(std::move(impl)));
}

}  // namespace platform::net
