/*
 * Serves files over HTTP/1.1 to tests, from memory or a generator, recording every request and
 * shaping answers with per-path faults. An acceptor thread starts one worker per connection. Each
 * worker parses requests into the log, then Respond picks a fault, redirect or file, and SendBody
 * streams the body in slices. All tables, the log and the counters sit under m_. changed_ wakes
 * both waiting tests and stalled workers when requests arrive, bytes go out, or a stall or break
 * generation moves on. Setters may run while requests are served, since each answer copies its
 * file under the lock.
 */
#include "tests/http_test_server.h"

#include "platform/text/ascii.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zeftest {
namespace {

using platform::net::IoStatus;
using platform::net::TcpStream;

constexpr uint32_t kSliceMs = 50;               // every blocking step polls the stop flag this often
// A head that grows past this without its blank line ends the connection.
constexpr size_t kMaxHead = 64 * 1024;
// Largest piece handed to one write, so stop, break and fault checks run between pieces.
constexpr size_t kWriteSlice = 64 * 1024;

using platform::text::EqualsNoCase;
// Reason phrase for the status line; codes not listed get the generic word "Status".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// `lines` (header lines, each ending in CRLF) hold one named `name`.
bool HasHeaderLine(const std::string& lines, const std::string& name) {
  // Each step takes the text from the line start to the next colon as the name and compares it
  // case-insensitively, then moves past the line's CRLF.
  size_t start = 0;
  while (start < lines.size()) {
    const size_t colon = lines.find(':', start);
    if (colon == std::string::npos) return false;
    if (EqualsNoCase(std::string_view(lines).substr(start, colon - start), name)) return true;
    const size_t end = lines.find("\r\n", start);
    if (end == std::string::npos) return false;
    start = end + 2;
  }
  return false;
}

// CRC-32 as gzip's trailer needs: reflected, with initial and final inversion; 0u - (crc & 1u) is
// all ones when the low bit is set, selecting the polynomial without a branch.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A gzip stream holding `bytes` in stored deflate blocks: what any gzip decoder gives back as them.
std::string GzipStored(std::string_view bytes) {
  // The largest length that a stored block's 16-bit LEN field holds.
  constexpr size_t kBlock = 65535;
  auto le32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The fixed ten-byte gzip header; the deflate blocks follow it directly.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t at = 0;
  // do-while, so an empty input still writes one final empty block, which a decoder needs to end
  // the stream.
  do {
    const size_t n = std::min(kBlock, bytes.size() - at);
    const bool last = at + n == bytes.size();
    // Each block starts with a byte carrying the final-block bit, then LEN and its one's
    // complement NLEN, little-endian; 70000 bytes give a 65535-byte block and a final 4465-byte
    // block.
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(bytes.substr(at, n));
    at += n;
  } while (at < bytes.size());
  // The trailer holds the CRC-32 and then the input size modulo 2^32, both little-endian.
  le32(out, Crc32(bytes));
  le32(out, static_cast<uint32_t>(bytes.size()));
  return out;
}

// Inclusive byte positions, both inside the body once ParseRange returns one.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// A single range of "bytes=..." against a body of `size` bytes. `unsatisfiable` is set for a valid
// range that lies outside the body; none for no or unusable Range headers (served whole).
std::optional<ByteRange> ParseRange(const std::optional<std::string>& header, uint64_t size, bool& unsatisfiable) {
  unsatisfiable = false;
  if (!header) return std::nullopt;
  std::string_view text = platform::text::TrimBlanks(*header);
  if (text.substr(0, 6) != "bytes=") return std::nullopt;
  text.remove_prefix(6);
  // A list of ranges is not handled, so the whole body is served.
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<uint64_t> {
    // At most 18 digits keep v * 10 + 9 below 2^64.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
  };
  std::string_view a = platform::text::TrimBlanks(text.substr(0, dash)), b = platform::text::TrimBlanks(text.substr(dash + 1));
  ByteRange range;
  // The suffix form "-N" asks for the last N bytes: for size 1000, "bytes=-300" gives 700-999 and
  // "bytes=-5000" the whole 0-999.
  if (a.empty()) {
    std::optional<uint64_t> suffix = number(b);
    if (!suffix) return std::nullopt;
    // A zero-byte suffix, or any suffix on an empty body, is unsatisfiable (416).
    if (*suffix == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
    return range;
  }
  std::optional<uint64_t> first = number(a);
  if (!first) return std::nullopt;
  // An open end "N-" reads to the end of the body: for size 1000, "bytes=100-" gives 100-999.
  std::optional<uint64_t> last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(b);
  // A reversed range such as "5-2" counts as unusable, not unsatisfiable, and the whole body is
  // served.
  if (!last || *last < *first) return std::nullopt;
  // A start at or past the end is unsatisfiable, while an end past it is cut to size - 1.
  if (*first >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  range.first = *first;
  range.last = std::min(*last, size - 1);
  return range;
}

}  // namespace

// Current time as an HTTP date in GMT, built from the calendar fields of the system clock.
std::string HttpDateNow() {
  using namespace std::chrono;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_seconds now = floor<seconds>(system_clock::now());
  // Truncating to whole days splits the time into a date and the seconds since midnight;
  // c_encoding counts from Sunday, as kDays does.
  const sys_days day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %d %02d:%02d:%02d GMT", kDays[weekday(day).c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}


// Case-insensitive lookup that returns the first header of that name in the order received.
std::optional<std::string> HttpTestServer::RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return std::nullopt;
}

HttpTestServer::HttpTestServer(std::string address) : address_(std::move(address)) {
  // Port 0 lets the system pick a free port, which is read back below.
  listener_ = platform::net::TcpListener::Listen(address_, 0);
  // On failure no acceptor thread starts, and the destructor has nothing to join.
  if (!listener_) {
    std::fprintf(stderr, "HttpTestServer: cannot listen on %s\n", address_.c_str());
    return;
  }
  port_ = listener_->Port();
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first so no worker is added after workers_ is emptied; workers are joined
// outside m_ because a finishing worker still takes m_.
HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  // Wakes workers waiting in a stall so they see stopping_.
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

// Origin is ProxyText, the address and port, as an http URL.
std::string HttpTestServer::Origin() const { return "http://" + ProxyText(); }
std::string HttpTestServer::ProxyText() const { return address_ + ":" + std::to_string(port_); }

void HttpTestServer::SetFile(const std::string& path, std::string body, std::string etag, std::string headers) {
  std::lock_guard lock(m_);
  // The body is shared immutably, so answers in flight keep their copy when the file is replaced.
  files_[path] = File{std::make_shared<const std::string>(std::move(body)), std::move(etag), std::move(headers), nullptr, 0};
  // Clearing the rotation and any pending replacement makes this body the one served from now on.
  machines_.erase(path);
  replacements_.erase(path);
}

void HttpTestServer::SetGeneratedFile(const std::string& path, uint64_t size, Generator generate, std::string etag,
                                      std::string headers) {
  std::lock_guard lock(m_);
  File file;
  file.etag = std::move(etag);
  file.headers = std::move(headers);
  // The generator is shared so an answer in flight keeps using it after a replacement; it is
  // called only for the slices being sent, so the size can far exceed memory.
  file.generate = std::make_shared<const Generator>(std::move(generate));
  file.generatedSize = size;
  files_[path] = std::move(file);
  replacements_.erase(path);
}

std::string_view HttpTestServer::Body::Piece(uint64_t at, size_t count, std::string& scratch) const {
  // Memory bodies are viewed in place; a generated body is filled into scratch at offset + at, so
  // the result is valid only until scratch is reused.
  if (!generate) return memory.substr(static_cast<size_t>(at), count);
  scratch.resize(count);
  (*generate)(offset + at, scratch.data(), count);
  return scratch;
}

void HttpTestServer::ReplaceFileAfter(const std::string& path, int requests, std::string body, std::string etag,
                                      std::string headers) {
  std::lock_guard lock(m_);
  // Respond decrements the count for each request on the path: with requests = 2 the first two
  // answers use the current file and the third gets this body, and even 0 lets one request see the
  // current file.
  replacements_[path] =
      Replacement{requests, File{std::make_shared<const std::string>(std::move(body)), std::move(etag), std::move(headers), nullptr, 0}};
}

void HttpTestServer::RemoveFile(const std::string& path) {
  std::lock_guard lock(m_);
  // Pending replacement and rotation entries stay, but the path answers 404 unless a redirect or
  // fault applies.
  files_.erase(path);
}

void HttpTestServer::SetMachines(const std::string& path, std::vector<std::pair<std::string, std::string>> copies,
                                 std::string headers) {
  std::lock_guard lock(m_);
  Machines machines;
  for (auto& [body, etag] : copies)
    machines.copies.push_back(File{std::make_shared<const std::string>(std::move(body)), std::move(etag), headers, nullptr, 0});
  // The files_ entry makes the path found; Respond then answers from the copies in turn, so three
  // copies serve 0, 1, 2, 0, and every copy carries the same headers.
  files_[path] = machines.copies.front();
  machines_[path] = std::move(machines);
}

void HttpTestServer::SetFaults(const std::string& path, Faults faults) {
  std::lock_guard lock(m_);
  // Replaces any queue for the path with this single entry.
  faults_[path] = {std::move(faults)};
}

void HttpTestServer::QueueFaults(const std::string& path, Faults faults) {
  std::lock_guard lock(m_);
  // Queued entries apply in order, each for its remaining count, as TakeFaults consumes them.
  faults_[path].push_back(std::move(faults));
}

void HttpTestServer::ClearFaults(const std::string& path) {
  std::lock_guard lock(m_);
  faults_.erase(path);
}

void HttpTestServer::AddRedirect(const std::string& from, const std::string& location, int status) {
  std::lock_guard lock(m_);
  // A redirect outranks a file on the same path, but not a fault's status.
  redirects_[from] = Redirect{location, status};
}

// Each body in progress remembers the generation it started with and ends when it changes, so only
// bodies being sent now break and later ones run normally.
void HttpTestServer::BreakBodies() {
  {
    std::lock_guard lock(m_);  // a held body checks it under the lock before it waits
    ++breakGeneration_;
  }
  changed_.notify_all();
}

// Releases every stall waiting now, before an answer or inside a body; stalls that start later
// wait for the next call.
void HttpTestServer::ReleaseStalls() {
  {
    std::lock_guard lock(m_);
    ++stallGeneration_;
  }
  changed_.notify_all();
}

std::vector<HttpTestServer::RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(m_);
  // A copy, so the caller can read it while workers keep appending.
  return log_;
}

std::vector<HttpTestServer::RecordedRequest> HttpTestServer::RequestsFor(const std::string& path) const {
  std::lock_guard lock(m_);
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

void HttpTestServer::SetClock(std::function<std::chrono::milliseconds()> now) {
  std::lock_guard lock(m_);
  clock_ = std::move(now);
}

void HttpTestServer::ClearLog() {
  std::lock_guard lock(m_);
  log_.clear();
}

// Counts entries since the last ClearLog; a request is logged before it is answered, so this can
// return while its answer is still stalled or sending.
bool HttpTestServer::WaitForRequests(size_t count, uint32_t timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return log_.size() >= count; });
}

// Connections accepted so far; the count does not drop when one closes.
size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard lock(m_);
  return connections_;
}

// The most bodies sent at once to peers that had not closed, as counted in SendBody.
size_t HttpTestServer::PeakBodiesAtOnce() const {
  std::lock_guard lock(m_);
  return peakBodiesSending_;
}

uint64_t HttpTestServer::BodyBytesSent() const {
  std::lock_guard lock(m_);
  return bodyBytesSent_;
}

bool HttpTestServer::WaitForBodyBytesSent(uint64_t count, uint32_t timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return bodyBytesSent_ >= count; });
}

// Counts writes that WriteAll gave up after its idle limit passed without progress.
bool HttpTestServer::WaitForIdleCloses(size_t count, uint32_t timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return idleCloses_ >= count; });
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    // The timed accept lets the loop notice stopping_ within kSliceMs.
    std::optional<TcpStream> stream = listener_->Accept(kSliceMs);
    if (!stream) continue;
    std::lock_guard lock(m_);
    // Connections are numbered from 1 in accept order and each request records its number, so
    // tests can tell which requests shared a connection.
    uint64_t number = ++connections_;
    workers_.emplace_back([this, s = std::move(*stream), number]() mutable { Serve(std::move(s), number); });
  }
}

void HttpTestServer::Serve(TcpStream stream, uint64_t connection) {
  std::string pending;
  char buffer[16 * 1024];
  while (!stopping_) {
    // Bytes after one request's head stay in pending, so pipelined requests are parsed in turn.
    size_t end = pending.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (pending.size() > kMaxHead) return;
      platform::net::IoResult r = stream.Read(buffer, sizeof buffer, kSliceMs);
      if (r.status == IoStatus::Timeout) continue;
      if (r.status != IoStatus::Ok) return;
      pending.append(buffer, r.bytes);
      continue;
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);

    RecordedRequest request;
    request.connection = connection;
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
    // The method ends at the first space and the target at the last, so "GET /a b HTTP/1.1" gives
    // target "/a b"; with fewer than two spaces the answer is 400 and a close.
    size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
    if (s1 == std::string_view::npos || s2 == s1) {
      WriteAll(stream, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    request.method = std::string(requestLine.substr(0, s1));
    request.target = std::string(requestLine.substr(s1 + 1, s2 - s1 - 1));
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      std::string_view line = std::string_view(head).substr(pos, next - pos);
      size_t colon = line.find(':');
      // Lines without a colon are skipped; names and values are trimmed and kept in order,
      // duplicates included.
      if (colon != std::string_view::npos)
        request.headers.emplace_back(std::string(platform::text::TrimBlanks(line.substr(0, colon))), std::string(platform::text::TrimBlanks(line.substr(colon + 1))));
      pos = next + 2;
    }
    request.path = request.target;
    if (request.target.rfind("http://", 0) == 0) {
      request.absoluteForm = true;
      size_t slash = request.target.find('/', 7);
      request.host = request.target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
      request.path = slash == std::string::npos ? "/" : request.target.substr(slash);
    } else {
      request.host = request.Header("Host").value_or("");
    }
    // A request body is not expected; skip it when announced so the next request parses.
    if (std::optional<std::string> length = request.Header("Content-Length")) {
      // strtoul reads a malformed value as 0, so nothing is skipped.
      size_t skip = std::strtoul(length->c_str(), nullptr, 10);
      while (pending.size() < skip && !stopping_) {
        platform::net::IoResult r = stream.Read(buffer, sizeof buffer, kSliceMs);
        if (r.status == IoStatus::Timeout) continue;
        if (r.status != IoStatus::Ok) return;
        pending.append(buffer, r.bytes);
      }
      pending.erase(0, std::min(skip, pending.size()));
    }
    {
      std::lock_guard lock(m_);
      // A clock from SetClock stamps requests with the test's own time; otherwise steady-clock
      // milliseconds are used.
      request.at = clock_ ? clock_()
                          : std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch());
      log_.push_back(request);
    }
    // The notify comes before answering, so WaitForRequests sees requests whose answer is held.
    changed_.notify_all();
    bool keepOpen = Respond(stream, request);
    std::optional<std::string> connectionHeader = request.Header("Connection");
    // The connection stays open for the next request unless the answer ended it or the client
    // asked to close.
    if (!keepOpen || (connectionHeader && EqualsNoCase(*connectionHeader, "close"))) return;
  }
}

// A positive remaining counts down per request and the entry is dropped at zero, letting the next
// queued one apply; remaining 2 serves two requests, while 0 or less keeps the entry for every
// request.
std::optional<HttpTestServer::Faults> HttpTestServer::TakeFaults(const std::string& path) {
  std::lock_guard lock(m_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  Faults faults = it->second.front();
  if (it->second.front().remaining > 0 && --it->second.front().remaining == 0) {
    it->second.pop_front();
    if (it->second.empty()) faults_.erase(it);
  }
  return faults;
}

bool HttpTestServer::Respond(TcpStream& stream, const RecordedRequest& request) {
  const bool head = request.method == "HEAD";
  // Other methods get 405, with the connection kept if the write succeeds.
  if (request.method != "GET" && !head) {
    return WriteAll(stream, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
  }
  std::string path = request.path;
  std::optional<File> file;
  std::optional<Redirect> redirect;
  {
    std::lock_guard lock(m_);
    // Exact path first, then the path without its query, so "/f?x=1" falls back to "/f".
    auto findIn = [&](auto& map) {
      auto it = map.find(path);
      if (it == map.end()) it = map.find(path.substr(0, path.find('?')));
      return it;
    };
    if (auto it = findIn(redirects_); it != redirects_.end()) redirect = it->second;
    if (auto it = findIn(files_); it != files_.end()) {
      file = it->second;
      // machines_ is keyed by the matched files_ key, so a query fallback still rotates copies.
      if (auto m = machines_.find(it->first); m != machines_.end())
        file = m->second.copies[m->second.next++ % m->second.copies.size()];
      // The answer keeps the version it started with; later requests see the replacement.
      if (auto r = replacements_.find(it->first); r != replacements_.end() && --r->second.requestsLeft <= 0) {
        it->second = r->second.file;
        replacements_.erase(r);
      }
    }
  }
  std::optional<Faults> found = TakeFaults(path);
  // Faults fall back from the full path to the path without its query in the same way.
  if (!found && path.find('?') != std::string::npos) found = TakeFaults(path.substr(0, path.find('?')));
  Faults faults = found.value_or(Faults{});
  // The answer waits, with the request already logged, until ReleaseStalls moves the generation or
  // the server stops; stopping closes the connection unanswered.
  if (faults.stallBeforeAnswer) {
    std::unique_lock lock(m_);
    const uint64_t generation = stallGeneration_;
    changed_.wait(lock, [&] { return stopping_ || stallGeneration_ != generation; });
    if (stopping_) return false;
  }

  // Short answers for errors and redirects carry a "status N" text body, left out for HEAD while
  // Content-Length still gives its size.
  auto simple = [&](int status, const std::string& extra) {
    std::string body = "status " + std::to_string(status) + "\n";
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + extra +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!head) response += body;
    return WriteAll(stream, response);
  };
  // A fault status outranks redirects and files; a non-empty retryAfter adds a Retry-After line
  // with that text.
  if (faults.status != 0)
    return simple(faults.status, faults.retryAfter.empty() ? "" : "Retry-After: " + faults.retryAfter + "\r\n");
  if (redirect) return simple(redirect->status, "Location: " + redirect->location + "\r\n");
  if (!file) return simple(404, "");

  // A generated file's size comes from SetGeneratedFile, since no body is held.
  uint64_t size = file->generate ? file->generatedSize : file->body->size();
  bool unsatisfiable = false;
  std::optional<ByteRange> range = ParseRange(request.Header("Range"), size, unsatisfiable);
  if (range && !faults.ignoreIfRange) {
    // If-Range compares strongly: a weak tag never matches, a date only as the exact text sent.
    if (std::optional<std::string> ifRange = request.Header("If-Range")) {
      const bool strongTag = !file->etag.empty() && file->etag.rfind("W/", 0) != 0;
      const bool tagMatches = strongTag && *ifRange == file->etag;
      const std::string dateLine = "Last-Modified: " + *ifRange + "\r\n";
      // A quoted value is a tag, so only an unquoted value is tried as a date.
      const bool dateMatches = !ifRange->empty() && ifRange->front() != '"' && file->headers.find(dateLine) != std::string::npos;
      // A failed If-Range drops the range, and the whole body is sent with 200.
      if (!tagMatches && !dateMatches) range.reset();
    }
  }
  // Any range except the probe bytes=0-0 is answered with a 302 to the fault's location.
  if (faults.redirectRanges && range && !(range->first == 0 && range->last == 0))
    return simple(302, "Location: " + *faults.redirectRanges + "\r\n");
  // Serves the whole body even for an unsatisfiable range.
  if (faults.ignoreRange) {
    range.reset();
    unsatisfiable = false;
  }
  Body body;
  body.generate = file->generate.get();
  if (file->body) body.memory = *file->body;
  body.size = size;
  // A range other than bytes=0-0 gets 200 with only the first wholeAnswerSize bytes, capped at the
  // file size; Content-Length states that shorter size.
  if (faults.wholeAnswerSize && range && !(range->first == 0 && range->last == 0)) {
    range.reset();
    body.size = std::min<uint64_t>(*faults.wholeAnswerSize, size);
    body.memory = body.memory.substr(0, static_cast<size_t>(body.size));
  }
  // Reached only if ignoreRange did not clear it; the 416 names the full size.
  if (unsatisfiable) return simple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");

  int status = 200;
  std::string headers;
  // The from-zero rate replaces the normal rate for ranges starting at byte 0.
  if (range && range->first == 0 && faults.bytesPerSecondFromZero > 0) faults.bytesPerSecond = faults.bytesPerSecondFromZero;
  if (range) {
    // Faults skew the answered range: with size 1000, range 100-199, shift 10 and overrun 5, first
    // is 110, count 105 and last 214, so 105 bytes from 110 go out as 110-214/1000.
    int64_t first = static_cast<int64_t>(range->first) + faults.contentRangeShift;
    first = std::clamp<int64_t>(first, 0, static_cast<int64_t>(size) - 1);
    uint64_t count = range->last - range->first + 1 + faults.rangeOverrun;
    uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(first) + count - 1, size - 1);
    status = 206;
    body.offset = static_cast<uint64_t>(first);
    body.size = last - body.offset + 1;
    // A generated body keeps the full generator and reads from body.offset instead.
    if (!body.generate) body.memory = body.memory.substr(static_cast<size_t>(first), static_cast<size_t>(body.size));
    headers += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
               std::to_string(size) + "\r\n";
  }
  std::string encoded;
  // The range becomes the single part of a multipart body whose part headers carry the
  // Content-Range; the top-level headers then hold only the multipart type, and body views
  // encoded, which lives until Respond returns.
  if (faults.multipartRanges && range && !(range->first == 0 && range->last == 0)) {
    std::string scratch;
    encoded = "--zefpart\r\nContent-Type: application/octet-stream\r\n" + headers + "\r\n" +
              std::string(body.Piece(0, static_cast<size_t>(body.size), scratch)) + "\r\n--zefpart--\r\n";
    body = Body{encoded, nullptr, 0, encoded.size()};
    headers = "Content-Type: multipart/byteranges; boundary=zefpart\r\n";
  }
  if (faults.gzipBody) {
    std::string scratch;
    // Gzip applies to whatever body is ready, multipart included, and Content-Length below is then
    // the encoded size.
    encoded = GzipStored(body.Piece(0, static_cast<size_t>(body.size), scratch));
    body = Body{encoded, nullptr, 0, encoded.size()};
    headers += "Content-Encoding: gzip\r\n";
  }
  bool keepOpen = true;
  // Framing is chunked, a literal Content-Length text that closes after the body, no length so the
  // close ends the body, or the true length.
  if (faults.chunked) {
    headers += "Transfer-Encoding: chunked\r\n";
  } else if (faults.contentLength) {
    headers += "Content-Length: " + *faults.contentLength + "\r\n";
    keepOpen = false;
  } else if (faults.omitContentLength) {
    keepOpen = false;
  } else {
    headers += "Content-Length: " + std::to_string(body.size) + "\r\n";
  }
  if (!file->etag.empty()) headers += "ETag: " + file->etag + "\r\n";
  headers += file->headers;
  // A Date line is added unless the file's own headers set one.
  if (!HasHeaderLine(file->headers, "Date")) headers += "Date: " + HttpDateNow() + "\r\n";
  headers += faults.acceptRangesNone ? "Accept-Ranges: none\r\n" : "Accept-Ranges: bytes\r\n";
  // A body cut short by dropAfterBytes also ends the connection.
  if (faults.dropAfterBytes) keepOpen = false;
  headers += keepOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" + headers + "\r\n";
  if (!WriteAll(stream, response)) return false;
  // HEAD sends the headers only, with the same Content-Length as a GET.
  if (head) return keepOpen;
  if (!SendBody(stream, body, faults, faults.chunked)) return false;
  return keepOpen;
}

// faults is a copy, so stallAfterBytes can be cleared after its single stall without touching the
// queued entry.
bool HttpTestServer::SendBody(TcpStream& stream, const Body& body, Faults faults, bool chunked) {
  using Clock = std::chrono::steady_clock;
  // A client that stops reading must block the server's writes soon for its send time-out to count.
  if (faults.sendTimeoutMs) stream.LimitSendBuffer(32 * 1024);
  {
    // A body whose client has closed the connection is on its way to nobody, even while this
    // server has not yet written into the closed connection and noticed.
    std::lock_guard lock(m_);
    // The peak counts this body plus those whose peers are still open.
    bodiesSending_.push_back(&stream);
    const size_t open = static_cast<size_t>(std::count_if(bodiesSending_.begin(), bodiesSending_.end(),
                                                          [](const platform::net::TcpStream* s) { return !s->PeerClosed(); }));
    peakBodiesSending_ = std::max(peakBodiesSending_, open);
  }
  // Unregisters the stream on every return path, so a dropped or broken body stops counting as
  // sending.
  struct Done {
    HttpTestServer& server;
    const platform::net::TcpStream* stream;
    ~Done() {
      std::lock_guard lock(server.m_);
      std::erase(server.bodiesSending_, stream);
    }
  } done{*this, &stream};
  uint64_t sent = 0;
  std::string scratch;
  const auto start = Clock::now();
  // Snapshot taken at body start, so only a BreakBodies call after this point ends this body.
  const uint64_t breakGeneration = breakGeneration_.load();
  auto sendPiece = [&](std::string_view piece) {
    if (piece.empty()) return true;
    // Each piece is one chunk, written without the send time-out; sent counts only payload bytes,
    // not the framing.
    if (chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!WriteAll(stream, size) || !WriteAll(stream, piece) || !WriteAll(stream, "\r\n")) return false;
    } else if (!WriteAll(stream, piece, faults.sendTimeoutMs)) {
      return false;
    }
    sent += piece.size();
    {
      std::lock_guard lock(m_);
      bodyBytesSent_ += piece.size();
    }
    changed_.notify_all();
    return true;
  };
  while (sent < body.size) {
    if (stopping_ || breakGeneration_.load() != breakGeneration) return false;
    // After exactly that many payload bytes the body ends with false, which also closes the
    // connection.
    if (faults.dropAfterBytes && sent >= *faults.dropAfterBytes) return false;
    // Waits for ReleaseStalls, a break or a stop, then clears the threshold so the stall happens
    // once and the loop rechecks stop and break.
    if (faults.stallAfterBytes && sent >= *faults.stallAfterBytes) {
      std::unique_lock lock(m_);
      uint64_t generation = stallGeneration_;
      // A break ends a held body too.
      changed_.wait(lock, [&] {
        return stopping_ || stallGeneration_ != generation || breakGeneration_.load() != breakGeneration;
      });
      faults.stallAfterBytes.reset();
      continue;
    }
    // Pieces are cut at the drop and stall thresholds so each takes effect at its exact byte: with
    // stallAfterBytes 1000 and 900 sent, at most 100 bytes go out.
    uint64_t limit = body.size - sent;
    if (faults.dropAfterBytes) limit = std::min(limit, *faults.dropAfterBytes - sent);
    if (faults.stallAfterBytes) limit = std::min(limit, *faults.stallAfterBytes - sent);
    limit = std::min<uint64_t>(limit, kWriteSlice);
    if (faults.bytesPerSecond > 0) {
      // Send no faster than the rate allows since the body started, in slices of about 20 ms.
      double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      // At 100000 bytes per second, after 0.3 s allowed is 30000 and slice 2000; with 29000 sent,
      // the next piece is at most 1000 bytes.
      uint64_t allowed = static_cast<uint64_t>(elapsed * static_cast<double>(faults.bytesPerSecond));
      uint64_t slice = std::max<uint64_t>(1, faults.bytesPerSecond / 50);
      if (allowed <= sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      limit = std::min({limit, allowed - sent, slice});
    }
    if (!sendPiece(body.Piece(sent, static_cast<size_t>(limit), scratch))) return false;
  }
  // The zero-length chunk ends a chunked body.
  if (chunked && !WriteAll(stream, "0\r\n\r\n")) return false;
  return true;
}

// Writes in kSliceMs steps so a stop is noticed between them.
bool HttpTestServer::WriteAll(TcpStream& stream, std::string_view bytes, std::optional<uint32_t> idleLimitMs) {
  auto lastProgress = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    if (stopping_) return false;
    platform::net::IoResult r = stream.Write(bytes, kSliceMs);
    bytes.remove_prefix(r.bytes);
    if (r.bytes > 0) lastProgress = std::chrono::steady_clock::now();
    // The idle check runs before the status check, so write time-outs without progress count
    // toward the limit; giving up records an idle close and fails the write.
    if (idleLimitMs && std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(*idleLimitMs)) {
      {
        std::lock_guard lock(m_);
        ++idleCloses_;
      }
      changed_.notify_all();
      return false;
    }
    if (r.status == IoStatus::Timeout) continue;
    if (r.status != IoStatus::Ok) return false;
  }
  return true;
}

}  // namespace zeftest
