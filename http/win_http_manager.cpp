#include "http/win_http_manager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "http/content_length.h"
#include "http/content_type.h"
#include "http/proxy_settings.h"
#include "http/range_validator.h"
#include "http/retry_after.h"
#include "platform/fs/data_file.h"
#include "platform/net/desktop_proxy.h"
#include "platform/sync/thread.h"
#include "platform/text/ascii.h"
#include "platform/registry/registry.h"
#include "support/download_log.h"
#include "support/text_limits.h"

namespace net = platform::net;

const char* const CWinHttpManager::kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR "
    "3.5.21022; .NET CLR 1.0.3705; .NET CLR 1.1.4322; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729";

namespace {

constexpr const char* kLocalBypass = "<local>";
constexpr size_t kRangeHeaderCapacity = 260;
constexpr const char* kCheckRangeHeader = "Range: bytes=0-0";
// Answers that nothing can be written of, and that a server gives again on the next attempt.
constexpr const char* kOtherBytesText = "The server sends other parts of the installer than asked for";
constexpr const char* kEncodedText = "The server sends the installer compressed, not as the file itself";
constexpr const char* kUnlabelledText = "The server sends parts of the installer without saying which version they are";

net::SessionOptions BaseSessionOptions(const net::AbortPredicate& stopRequested,
                                       const CWinHttpManager::LowSpeedLimit& lowSpeed) {
  net::SessionOptions options;
  options.userAgent = CWinHttpManager::kUserAgent;
  options.abort = stopRequested;
  options.timeouts.lowSpeedBytes = lowSpeed.bytes;
  options.timeouts.lowSpeedWindowMs = static_cast<uint32_t>(lowSpeed.window.count());
  return options;
}

// "bytes <first>-<last>/<total or *>": the first byte, when the text has that form.
std::optional<int64_t> ContentRangeStart(const std::string& text) {
  if (text.rfind("bytes ", 0) != 0) return std::nullopt;
  size_t i = 6;
  int64_t first = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 18) {
    first = first * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0 || i >= text.size() || text[i] != '-') return std::nullopt;
  return first;
}

}  // namespace

const std::vector<std::string>& CWinHttpManager::AcceptTypes() {
  static const std::vector<std::string> types = {
      "image/gif",
      "image/x-xbitmap",
      "image/jpeg",
      "image/pjpeg",
      "application/x-shockwave-flash",
      "application/x-ms-application",
      "application/x-ms-xbap",
      "application/vnd.ms-xpsdocument",
      "application/xaml+xml",
      "application/msword",
      "application/vnd.ms-excel",
      "application/x-cabinet-win32-x86",
      "application/x-pe-win32-x86",
      "application/octet-stream",
      "application/x-setupscript",
      "*/*",
  };
  return types;
}

CWinHttpManager::CWinHttpManager(const HttpManagerSettings& settings)
    : requestBudget(settings.requestBudget),
      lowSpeedLimit(settings.lowSpeedLimit),
      partFileSpace(settings.partFileSpace),
      // CreateSyncMutex logs a failure to the product log; the manager goes on without the mutex.
      progressMutex(CreateSyncMutex(nullptr)),
      activity(settings.activity),
      stopRequested_(settings.stopRequested) {}

CWinHttpManager::~CWinHttpManager() {
  CloseHandles();
  CloseSyncHandle(progressMutex);
}

bool CWinHttpManager::CrackUrl(const std::string& url) {
  hostName.clear();
  objectPath.clear();
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme = url.substr(0, schemeEnd);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;

  size_t authorityStart = schemeEnd + 3;
  size_t pathStart = url.find_first_of("/?#", authorityStart);
  if (pathStart == std::string::npos) pathStart = url.size();
  std::string authority = url.substr(authorityStart, pathStart - authorityStart);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  // The host must be there; a port, when given, must be a number that a port can be.
  if (authority.empty()) return false;
  size_t hostEnd = authority.front() == '[' ? authority.find(']') : authority.find(':');
  if (hostEnd == 0) return false;
  if (authority.front() == '[') {
    if (hostEnd == std::string::npos) return false;
    ++hostEnd;
  }
  if (hostEnd != std::string::npos && hostEnd < authority.size()) {
    std::string port = authority.substr(hostEnd);
    if (port.size() < 2 || port.size() > 6 || port[0] != ':') return false;
    for (size_t i = 1; i < port.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) return false;
    if (std::stoul(port.substr(1)) > 65535) return false;
  }
  std::string path = url.substr(pathStart);
  // A host or path cut to fit would name another resource: refuse it instead.
  if (!FitsCapacity(authority, kHostNameCapacity) || !FitsCapacity(path, kObjectPathCapacity)) return false;
  hostName = authority;
  objectPath = path;
  secure = scheme == "https";
  return true;
}

bool CWinHttpManager::OpenSessionWithProxy(const std::string& url) {
  return OpenSessionWithStoredProxy() || OpenSessionWithDesktopProxy(url);
}

bool CWinHttpManager::OpenSessionWithStoredProxy() {
  using platform::registry::Root;
  if (!ProxyEnabled(platform::registry::Read(Root::CurrentUser, kInternetSettingsKey, kProxyEnableValue)))
    return false;
  g_DownloadLog.Write("##### Machine has Proxy Settings!");
  std::optional<std::string> proxy =
      ProxyServerText(platform::registry::Read(Root::CurrentUser, kInternetSettingsKey, kProxyServerValue));
  if (!proxy) return false;
  g_DownloadLog.Write("##### Using Proxy Server: %s", proxy->c_str());
  net::SessionOptions options = BaseSessionOptions(stopRequested_, lowSpeedLimit);
  options.access = net::ProxyAccess::Named;
  options.proxyName = *proxy;
  options.bypassList = kLocalBypass;
  session = net::OpenSession(options);
  return session != nullptr;
}

bool CWinHttpManager::OpenSessionWithDesktopProxy(const std::string& url) {
  std::string setAside;
  std::optional<std::string> proxy = net::DesktopProxyFor(url, &setAside);
  if (!setAside.empty()) g_DownloadLog.Write("##### Desktop proxy setting not used, %s", setAside.c_str());
  if (!proxy) return false;
  net::SessionOptions options = BaseSessionOptions(stopRequested_, lowSpeedLimit);
  options.access = net::ProxyAccess::Named;
  options.proxyName = *proxy;
  // The desktop has already weighed its own exceptions for this address.
  net::Error error = net::Error::None;
  session = net::OpenSession(options, &error);
  if (!session) {
    g_DownloadLog.Write("***CWinHttpManager desktop proxy %s unusable (%s), going direct", proxy->c_str(),
                        net::ErrorName(error));
    return false;
  }
  g_DownloadLog.Write("##### Using the desktop's Proxy Server: %s", proxy->c_str());
  return true;
}

bool CWinHttpManager::Initialize(const std::string& url) {
  if (!CrackUrl(url)) {
    g_DownloadLog.Write("***CWinHttpManager::Initialize CrackURL connection failed for URL %s", url.c_str());
    return false;
  }
  if (session) return true;
  if (!OpenSessionWithProxy(url)) session = net::OpenSession(BaseSessionOptions(stopRequested_, lowSpeedLimit));
  if (!session) {
    g_DownloadLog.Write("***CWinHttpManager::Initialize connection failed for URL %s", url.c_str());
    return false;
  }
  if (!secure) {
    connection = net::Connect(session, hostName, kServerPort);
    return true;
  }
  // HTTPS goes where the address says, 443 unless it names a port.
  std::string host = hostName;
  uint16_t port = kSecureServerPort;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = static_cast<uint16_t>(std::stoul(host.substr(colon + 1)));
    host.erase(colon);
  }
  connection = net::Connect(session, host, port, true);
  return true;
}

void CWinHttpManager::CloseHandles() {
  request.reset();
  if (sharedHandles) {
    // Borrowed: only forget them; the lender and other borrowers keep using them.
    session.reset();
    connection.reset();
    sharedHandles = false;
    return;
  }
  session.reset();
  connection.reset();
}

void CWinHttpManager::BorrowHandles(const net::SessionHandle& lentSession,
                                    const net::ConnectionHandle& lentConnection) {
  request.reset();
  session = lentSession;
  connection = lentConnection;
  sharedHandles = true;
}

bool CWinHttpManager::CheckUrl(const char* path) {
  if (StopRequested()) return false;
  if (request) return true;
  if (path) {
    std::string newPath = path;  // `path` may be objectPath itself
    if (!FitsCapacity(newPath, kObjectPathCapacity)) {
      g_DownloadLog.Write("***CWinHttpManager::CheckUrl path too long: %s", newPath.c_str());
      return false;
    }
    objectPath = std::move(newPath);
  }
  if (!DrawOnBudget()) return false;
  if (connection) request = net::OpenRequest(connection, objectPath, AcceptTypes());
  if (!request) return false;
  // One byte is enough to learn the size, and a server never streams the whole file for a check.
  if (!request->AddHeaders(kCheckRangeHeader)) return false;
  if (!request->Send() || !request->ReceiveResponse()) {
    LogRefusedRequest();
    return false;
  }
  NoteServerAnswer();
  uint32_t status = request->StatusCode().value_or(0);
  if (status >= 100 && status <= 399) return true;
  NoteFailure(StatusFailure(status));
  return false;
}

bool CWinHttpManager::QueryHeader(std::string_view name, std::string& value) {
  value.clear();
  if (!connection) return false;
  if (!request && !CheckUrl(objectPath.c_str())) {
    g_DownloadLog.Write("***URL Doest not exits: %s ", objectPath.c_str());
    return false;
  }
  if (request) {
    std::optional<std::string> header = request->Header(name);
    if (header && FitsCapacity(*header, kHeaderCapacity)) value = *header;
  }
  return true;
}

std::optional<int64_t> CWinHttpManager::CheckedFileSize(std::string& sizeText) {
  sizeText.clear();
  if (!connection) return std::nullopt;
  const bool answered = request ? true : CheckUrl(objectPath.c_str());
  const uint32_t status = request ? request->StatusCode().value_or(0) : 0;
  auto take = [&](std::string_view name) {
    std::optional<std::string> header = request->Header(name);
    if (header && FitsCapacity(*header, kHeaderCapacity)) sizeText = *header;
  };
  switch (status) {
    case 206:
      take("Content-Range");
      return ParseContentRangeLength(sizeText);
    case 200:
      take("Content-Length");
      return ParseContentLength(sizeText);
    case 416:
      // Only an empty file has no first byte to give.
      take("Content-Range");
      if (sizeText == "bytes */0") return 0;
      return std::nullopt;
  }
  if (!answered) g_DownloadLog.Write("***URL Doest not exits: %s ", objectPath.c_str());
  return std::nullopt;
}

bool CWinHttpManager::CheckAnswered() const {
  const uint32_t status = request ? request->StatusCode().value_or(0) : 0;
  return status == 200 || status == 206;
}

bool CWinHttpManager::CheckAnsweredWithWebPage() {
  if (!CheckAnswered() || !IsWebPage(request->Header("Content-Type").value_or(""))) return false;
  BodyKind kind = JudgeLabelledBody(*request);
  // One byte of a range: a '<' or a blank starts a page and many a file alike.
  if (kind == BodyKind::Short && request->StatusCode() == 206u) kind = JudgeFirstBytes();
  return kind == BodyKind::WebPage;
}

CWinHttpManager::BodyKind CWinHttpManager::JudgeLabelledBody(net::Request& answer) {
  size_t wanted = 1;
  for (;;) {
    const std::optional<std::string_view> ready = answer.PeekBody(wanted);
    if (!ready) {
      if (answer.LastError() == net::Error::TooSlow) LogTooSlow();
      return BodyKind::Unknown;
    }
    const std::string_view first = ready->substr(0, kBodyStartBytes);
    const bool ended = ready->size() < wanted;
    if (std::optional<bool> page = BodyIsWebPage(first, ended)) {
      if (*page) return BodyKind::WebPage;
      return ended && ReadBodyStart(first) == BodyStart::NeedMore ? BodyKind::Short : BodyKind::File;
    }
    wanted = first.size() + 1;
  }
}

CWinHttpManager::BodyKind CWinHttpManager::JudgeFirstBytes() {
  if (!DrawOnBudget()) return BodyKind::Unknown;
  net::RequestHandle look = connection ? net::OpenRequest(connection, objectPath, AcceptTypes()) : nullptr;
  char header[kRangeHeaderCapacity];
  std::snprintf(header, sizeof header, "Range: bytes=0-%zu", kBodyStartBytes - 1);
  if (!look || !look->AddHeaders(header) || !look->Send() || !look->ReceiveResponse()) return BodyKind::Unknown;
  const uint32_t status = look->StatusCode().value_or(0);
  if ((status != 200 && status != 206) || !IsWebPage(look->Header("Content-Type").value_or("")))
    return BodyKind::Unknown;
  return JudgeLabelledBody(*look);
}

bool CWinHttpManager::CheckServesRanges() {
  if (!request || request->StatusCode().value_or(0) != 206) return false;
  std::string acceptRanges;
  QueryHeader("Accept-Ranges", acceptRanges);
  return acceptRanges != "none";
}

bool CWinHttpManager::SetByteRange(int64_t from, int64_t to) {
  if (StopRequested()) return false;
  if (from < 0 || to < from) {
    // A reversed or negative range would go out as a malformed header; nothing to fetch.
    g_DownloadLog.Write("***SetByteRange invalid range %lld-%lld for: %s:%s ", static_cast<long long>(from),
                        static_cast<long long>(to), hostName.c_str(), objectPath.c_str());
    return false;
  }
  char header[kRangeHeaderCapacity];
  std::snprintf(header, sizeof header, "Range: bytes=%lld-%lld", static_cast<long long>(from), static_cast<long long>(to));
  bool sent = false;
  if (request) {
    request->AddHeaders(header);
    sent = request->Send();
  }
  if (!request || !sent) {
    if (request) LogRefusedRequest();
    g_DownloadLog.Write("***SetByteRange Handle failed for: %s:%s ", hostName.c_str(), objectPath.c_str());
    return false;
  }
  if (request->ReceiveResponse()) return true;
  LogRefusedRequest();
  return false;
}

void CWinHttpManager::LogRefusedRequest() {
  const net::Error error = request ? request->LastError() : net::Error::None;
  if (error == net::Error::CertificateRejected) {
    NoteFailure(CertificateFailure());
    g_DownloadLog.Write("***Certificate of %s not trusted (or not issued for this host name); nothing is fetched "
                        "from it, and never over plain HTTP ", hostName.c_str());
  } else if (error == net::Error::SecureChannelFailed) {
    NoteFailure(SecureChannelFailure());
    g_DownloadLog.Write("***No secure connection to %s could be set up; nothing is fetched from it, and never over "
                        "plain HTTP ", hostName.c_str());
  } else if (error == net::Error::TooManyRedirects) {
    NoteFailure(RedirectLoopFailure());
    g_DownloadLog.Write("***Redirects of %s:%s go round in circles; nothing is fetched ", hostName.c_str(),
                        objectPath.c_str());
  } else if (error == net::Error::RedirectRefused) {
    NoteFailure(RedirectRefusedFailure());
    g_DownloadLog.Write("***%s:%s redirects to an address of another protocol%s; it is not followed ", hostName.c_str(),
                        objectPath.c_str(), secure ? " (plain HTTP is never used for an HTTPS address)" : "");
  }
}

void CWinHttpManager::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure) {
  std::lock_guard lock(failureMutex_);
  writeFailure_ = PartFileFailure{path, failure};
}

void CWinHttpManager::NoteFailure(const FailureReason& reason) {
  std::lock_guard lock(failureMutex_);
  if (reason.Outranks(failure_)) failure_ = reason;
}

FailureReason CWinHttpManager::Failure() const {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

std::optional<CWinHttpManager::PartFileFailure> CWinHttpManager::WriteFailure() const {
  std::lock_guard lock(failureMutex_);
  return writeFailure_;
}

void CWinHttpManager::LogTooSlow() {
  g_DownloadLog.Write("***Transfer from %s:%s too slow: fewer than %u bytes in %lld s; the range is given up ",
                      hostName.c_str(), objectPath.c_str(), lowSpeedLimit.bytes,
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(lowSpeedLimit.window).count()));
}

bool CWinHttpManager::StopRequested() const { return stopRequested_ && stopRequested_(); }

CWinHttpManager::RangeAnswer CWinHttpManager::JudgeRangeAnswer(int64_t from) {
  uint32_t status = request->StatusCode().value_or(0);
  std::optional<std::string> contentRange = request->Header("Content-Range");
  std::optional<int64_t> start = contentRange ? ContentRangeStart(*contentRange) : std::nullopt;
  // Nothing decodes a body here: an encoded one is not the file's bytes.
  const std::string encoding(platform::text::TrimBlanks(request->Header("Content-Encoding").value_or("")));
  if ((status == 206 || status == 200) && !encoding.empty() && !platform::text::EqualsNoCase(encoding, "identity")) {
    g_DownloadLog.Write("***Range %lld- of %s:%s came encoded (%s), not as the file's bytes; nothing written ",
                        static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), encoding.c_str());
    NoteFailure({kEncodedText, true});
    return RangeAnswer::Refused;
  }
  // A web page says nothing about the file: neither its bytes nor a sign that it changed. A
  // misconfigured server labels the installer itself so: its first bytes tell. A range from the
  // middle of the file starts with any bytes, and that they read as a page's opening tag is as
  // unlikely there as at byte 0.
  const std::string label = request->Header("Content-Type").value_or("");
  if ((status == 206 || status == 200) && IsWebPage(label)) {
    switch (JudgeLabelledBody(*request)) {
      case BodyKind::WebPage:
        g_DownloadLog.Write("***Range %lld- of %s:%s was answered with a web page (%s); nothing written ",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), label.c_str());
        NoteFailure(WebPageFailure());
        return RangeAnswer::Refused;
      case BodyKind::Unknown:
        if (!StopRequested())
          g_DownloadLog.Write("***Range %lld- of %s:%s, labelled as a web page (%s), broke off before its first "
                              "bytes showed what it is; nothing written ",
                              static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), label.c_str());
        return RangeAnswer::Refused;
      case BodyKind::File:
      case BodyKind::Short:
        g_DownloadLog.Write("#####Range %lld- of %s:%s is labelled as a web page (%s) but holds no markup: taken "
                            "as the file's bytes",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), label.c_str());
        break;
    }
  }
  if (status == 206 && start && *start == from) {
    // The total names the length of the file the range was cut from: another length is another
    // version, whatever its tag says.
    const std::optional<int64_t> total = ParseContentRangeLength(*contentRange);
    if (RangeAnswerIsOtherVersion(ifRange, request->Header("ETag"), request->Header("Last-Modified"))) {
      // Of the file's own length it may be another machine's copy: the download then goes on as one
      // stream. Within one stream it is another version.
      if (!wholeFileAccepted && (announcedSize <= 0 || (total && *total == announcedSize))) {
        sawOtherCopy_ = true;
        g_DownloadLog.Write("***Range %lld- of %s:%s cut from a copy with another tag than %s (another machine, or a "
                            "new version of the same size); nothing written ",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), ifRange.c_str());
        return RangeAnswer::Refused;
      }
      sawChangedFile_ = true;
      g_DownloadLog.Write("***Server file %s:%s changed: range %lld- cut from another version than %s; nothing written ",
                          hostName.c_str(), objectPath.c_str(), static_cast<long long>(from), ifRange.c_str());
      return RangeAnswer::Refused;
    }
    if (RangeAnswerLacksTheTag(ifRange, request->Header("ETag"))) {
      g_DownloadLog.Write("***Range %lld- of %s:%s came without an ETag, so nothing shows it is version %s; nothing "
                          "written ",
                          static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), ifRange.c_str());
      NoteFailure({kUnlabelledText, true});
      return RangeAnswer::Refused;
    }
    if (announcedSize > 0 && total && *total != announcedSize) {
      sawChangedFile_ = true;
      g_DownloadLog.Write("***Server file %s:%s changed: range %lld- cut from a file of %lld bytes, not %lld; nothing "
                          "written ",
                          hostName.c_str(), objectPath.c_str(), static_cast<long long>(from), static_cast<long long>(*total),
                          static_cast<long long>(announcedSize));
      return RangeAnswer::Refused;
    }
    return RangeAnswer::Range;
  }
  if (status == 200 && WholeAnswerIsChangedFile(ifRange, request->Header("ETag"), request->Header("Last-Modified"),
                                                request->Header("Content-Length"), announcedSize)) {
    // The file's own length with another tag: a whole, consistent copy, from another machine or of
    // a new version. One stream takes it whole from byte 0; several ranges never mix it with theirs.
    const std::optional<std::string> length = request->Header("Content-Length");
    if (announcedSize > 0 && length && ParseContentLength(*length) == announcedSize) {
      // A stream that broke off continues the copy on the disk: another machine's answer to its
      // reopening is closed, and the next request goes to the next machine.
      if (wholeFileAccepted && reopening_ && from > 0) {
        g_DownloadLog.Write("***Range %lld- of %s:%s answered whole by a copy with another tag than %s, not the one "
                            "on the disk; nothing written, asked again ",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), ifRange.c_str());
        return RangeAnswer::Refused;
      }
      if (wholeFileAccepted) {
        g_DownloadLog.Write("#####Range %lld- of %s:%s answered whole by a copy with another tag than %s: it is "
                            "written whole from byte 0 ",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), ifRange.c_str());
        return RangeAnswer::WholeFile;
      }
      sawOtherCopy_ = true;
      g_DownloadLog.Write("***Range %lld- of %s:%s answered whole by a copy with another tag than %s (another machine, "
                          "or a new version of the same size); nothing written: the answer is held for one stream ",
                          static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), ifRange.c_str());
      return RangeAnswer::OtherCopy;
    }
    sawChangedFile_ = true;
    g_DownloadLog.Write("***Server file %s:%s changed: range %lld- answered whole for another version; nothing written ",
                        hostName.c_str(), objectPath.c_str(), static_cast<long long>(from));
    return RangeAnswer::Refused;
  }
  if (status == 200 && announcedSize > 0) {
    std::optional<std::string> length = request->Header("Content-Length");
    if (length && ParseContentLength(*length) == announcedSize) {
      if (wholeFileAccepted) return RangeAnswer::WholeFile;
      rangesIgnored_ = true;
      g_DownloadLog.Write("***Server %s:%s ignores ranges: it answered the range %lld- with the whole file; "
                          "nothing written ",
                          hostName.c_str(), objectPath.c_str(), static_cast<long long>(from));
      return RangeAnswer::Refused;
    }
  }
  // Writing any other answer would put the wrong bytes at this offset of the part file.
  NoteFailure(status == 200 || status == 206 ? FailureReason(kOtherBytesText, true) : StatusFailure(status));
  g_DownloadLog.Write("***Range %lld- not served by %s:%s: status %u, Content-Range \"%s\"; nothing written ",
                      static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), status,
                      contentRange.value_or("").c_str());
  return RangeAnswer::Refused;
}

void CWinHttpManager::ReadToFile(platform::DataFile& file, uint64_t at) {
  writeAt_ = at;
  arrivals_ = 0;
  longestGap_ = {};
  ReadBody(file);
}

bool CWinHttpManager::Checkpoint(platform::DataFile& file) {
  lastCheckpoint_ = std::chrono::steady_clock::now();
  if (flushFailed_) return false;
  if (unflushed_ == 0) return true;
  // After a failed flush the system may have dropped the pages it could not write, and a later
  // flush would not say so: such bytes are never counted, nor claimed as written.
  if (!file.Flush(&writeFailed_)) {
    flushFailed_ = true;
    written_.store(BytesDownloaded(), std::memory_order_release);
    return false;
  }
  WaitForMutex(progressMutex);
  bytesDownloaded += unflushed_;
  const uint64_t onDisk = bytesDownloaded;
  ReleaseSyncMutex(progressMutex);
  unflushed_ = 0;
  if (onCheckpoint) onCheckpoint(onDisk);
  return true;
}

CWinHttpManager::ReadEnd CWinHttpManager::ReadBody(platform::DataFile& file) {
  lastArrival_ = CTransferActivity::Clock::now();
  bodyArrived_ = false;
  unflushed_ = 0;
  flushFailed_ = false;
  lastCheckpoint_ = std::chrono::steady_clock::now();
  const ReadEnd end = ReceiveBody(file);
  // However the body ended, what was written is on the disk and counted before anyone continues
  // the file at the count.
  if (!Checkpoint(file)) return ReadEnd::WriteFailed;
  return end;
}

CWinHttpManager::ReadEnd CWinHttpManager::ReceiveBody(platform::DataFile& file) {
  std::vector<char> buffer;
  for (;;) {
    // A paused worker waits here, so the socket is not read and the server stops sending once
    // the buffers are full. What it wrote is counted (so shown and recorded) before it waits.
    if (unflushed_ > 0 && platform::SuspensionPending() && !Checkpoint(file)) return ReadEnd::WriteFailed;
    if (platform::SuspensionPoint()) {
      heldDuringBody_ = true;
      lastArrival_ = CTransferActivity::Clock::now();
    }
    if (StopRequested()) return ReadEnd::Stopped;
    // A server gone quiet gets what it sent put on the disk: a wait is due anyway, and servers that
    // limit their rate send in bursts with long pauses between them.
    if (unflushed_ > 0 && request && !request->WaitForBody(kQuietBeforeCheckpoint) && !Checkpoint(file))
      return ReadEnd::WriteFailed;
    if (request && activity && inRange_) {
      const Arrival arrival = WaitForArrival();
      if (arrival == Arrival::Silent) return ReadEnd::Silent;
      if (arrival == Arrival::Look) continue;
    }
    std::optional<size_t> available = request ? request->QueryDataAvailable() : std::nullopt;
    if (!available) {
      net::Error error = request ? request->LastError() : net::Error::InvalidArgument;
      if (error == net::Error::Aborted) return ReadEnd::Stopped;  // a stop, not a connection problem
      if (error == net::Error::TooSlow) {
        LogTooSlow();
        return ReadEnd::TooSlow;
      }
      // After a pause the caller reopens the range: an idle connection closed is no fault then. Once
      // a range has broken off, further breaks are counted, not each told.
      if (!heldDuringBody_ && !quietBreaks_)
        g_DownloadLog.Write("Problem with the Host Connection! %s:%s:Error Code:%d", hostName.c_str(),
                            objectPath.c_str(), static_cast<int>(error));
      return ReadEnd::ConnectionLost;
    }
    if (*available == 0) return ReadEnd::EndOfBody;
    // Grown to the largest chunk and never cleared: every byte used is read into first.
    if (buffer.size() < *available) buffer.resize(*available);
    std::optional<size_t> received = request->Read(buffer.data(), *available);
    if (!received) {
      if (request->LastError() == net::Error::Aborted) return ReadEnd::Stopped;
      if (request->LastError() == net::Error::TooSlow) {
        LogTooSlow();
        return ReadEnd::TooSlow;
      }
      if (!heldDuringBody_ && !quietBreaks_)
        g_DownloadLog.Write("WinHttpReadData Unable to read from Host:%s:%s", hostName.c_str(), objectPath.c_str());
      return ReadEnd::ConnectionLost;
    }
    if (*received > 0) {
      const auto now = CTransferActivity::Clock::now();
      // The wait for a body's first bytes is the request's set-up, not the stream's rhythm.
      if (bodyArrived_) longestGap_ = std::max(longestGap_, now - lastArrival_);
      bodyArrived_ = true;
      ++arrivals_;
      lastArrival_ = now;
      if (activity) activity->NoteArrival(lastArrival_);
    }
    // Bytes that arrived as a pause began wait in memory until it ends.
    if (unflushed_ > 0 && platform::SuspensionPending() && !Checkpoint(file)) return ReadEnd::WriteFailed;
    if (platform::SuspensionPoint()) heldDuringBody_ = true;
    if (StopRequested()) return ReadEnd::Stopped;
    // Every chunk of a range is claimed before it is written: another worker may take over the
    // range's far part meanwhile, and then its end is lowered below what is still to come.
    const size_t toWrite = inRange_ ? rangeEnd_.Claim(*received, [this] { return StopRequested(); }) : *received;
    const bool beyondRange = toWrite < *received;
    if (toWrite > 0) {
      const size_t written = file.WriteAt(writeAt_, buffer.data(), toWrite, &writeFailed_);
      writeAt_ += written;
      unflushed_ += written;
      bytesWritten_ += written;
      written_.fetch_add(written, std::memory_order_release);
      if (written != toWrite) return ReadEnd::WriteFailed;
      if ((unflushed_ >= kCheckpointBytes ||
           std::chrono::steady_clock::now() - lastCheckpoint_ >= kCheckpointInterval) &&
          !Checkpoint(file))
        return ReadEnd::WriteFailed;
    }
    if (beyondRange) {
      // The file takes no byte past the range, whatever more the server sends; past a lowered end
      // the bytes were asked for and are simply not needed.
      if (StopRequested()) return ReadEnd::Stopped;
      if (rangeEnd_.Look().last < askedLast_) return ReadEnd::RangeFull;
      g_DownloadLog.Write("***Server sent more than the range asked for: %s:%s; the rest is dropped ",
                          hostName.c_str(), objectPath.c_str());
      return ReadEnd::RangeFull;
    }
  }
}

CWinHttpManager::RangeAnswer CWinHttpManager::OpenRange(int64_t from, int64_t to) {
  request.reset();
  if (!DrawOnBudget()) return RangeAnswer::Refused;
  if (connection) request = net::OpenRequest(connection, objectPath, {});
  if (!request) return RangeAnswer::Refused;
  if (!ifRange.empty()) {
    const std::string header = "If-Range: " + ifRange;
    if (!FitsCapacity(header, kRangeHeaderCapacity) || !request->AddHeaders(header)) {
      g_DownloadLog.Write("***Unable to add the validator to the range request for: %s:%s ", hostName.c_str(),
                          objectPath.c_str());
      return RangeAnswer::Refused;
    }
  }
  if (!SetByteRange(from, to)) return RangeAnswer::Refused;
  NoteServerAnswer();
  return JudgeRangeAnswer(from);
}

bool CWinHttpManager::DownloadRange(const std::string& partFilePath, int64_t from, int64_t to) {
  rangeAskedAt_ = CRangeEnd::Clock::now();
  const RangeAnswer answer = OpenRange(from, to);
  if (answer == RangeAnswer::Refused) return false;
  std::error_code ec;
  const bool exists = std::filesystem::exists(partFilePath, ec);
  platform::FileFailure openFailure;
  std::optional<platform::DataFile> file = platform::DataFile::Open(partFilePath, &openFailure);
  if (!file) {
    g_DownloadLog.Write("***Unable to open part file %s: %s ", partFilePath.c_str(), openFailure.reason.c_str());
    NoteWriteFailure(partFilePath, openFailure);
    return false;
  }
  file->DrawSpaceFrom(partFileSpace);
  return ReceiveRange(*file, exists ? BytesDownloaded() : 0, from, to, answer);
}

bool CWinHttpManager::DownloadRange(platform::DataFile& file, uint64_t at, int64_t from, int64_t to) {
  rangeAskedAt_ = CRangeEnd::Clock::now();
  RangeAnswer answer = RangeAnswer::WholeFile;
  if (heldCopyHandedIn_) {
    // A whole copy another range was answered with: written from byte 0 as it stands.
    heldCopyHandedIn_ = false;
  } else {
    answer = OpenRange(from, to);
  }
  if (answer == RangeAnswer::OtherCopy) {
    // Unread, its transfer pauses once a little is buffered: kept whole for the one stream.
    holdsCopy_ = true;
    return false;
  }
  if (answer == RangeAnswer::Refused) {
    // Nothing of a refused answer is read: its connection goes with it rather than carry it on.
    request.reset();
    return false;
  }
  return ReceiveRange(file, at, from, to, answer);
}

bool CWinHttpManager::TakeHeldCopy(CWinHttpManager& holder) {
  if (!holder.holdsCopy_ || !holder.request) return false;
  holder.holdsCopy_ = false;
  request = std::move(holder.request);
  heldCopyHandedIn_ = true;
  return true;
}

void CWinHttpManager::AdoptCopyValidator() {
  // Without a validator in use nothing is asked conditionally, and nothing is adopted.
  if (ifRange.empty()) return;
  const std::string etag = request->Header("ETag").value_or("");
  std::string lastModified = request->Header("Last-Modified").value_or("");
  if (!DateIsStrongValidator(lastModified, request->Header("Date").value_or(""))) lastModified.clear();
  const std::string validator = IfRangeValidator(etag, lastModified);
  if (validator == ifRange) return;
  // The bytes on disk are now this copy's: every later request must ask for the same copy.
  g_DownloadLog.Write("#####The copy of %s:%s written from byte 0 carries %s; later requests ask for it ",
                      hostName.c_str(), objectPath.c_str(), validator.empty() ? "no validator" : validator.c_str());
  ifRange = validator;
  if (validator.empty()) mayContinueRange = false;
  if (onNewCopy) onNewCopy(etag, lastModified);
}

bool CWinHttpManager::ReceiveRange(platform::DataFile& file, uint64_t at, int64_t from, int64_t to, RangeAnswer answer) {
  const std::string& path = file.Path();

  if (answer == RangeAnswer::WholeFile) {
    // A server without ranges sends the file from its first byte: so is it written, and nothing
    // kept from before can be continued.
    if (from > 0)
      g_DownloadLog.Write("***Server %s:%s ignores ranges: the download starts again from byte 0 ",
                          hostName.c_str(), objectPath.c_str());
    SetBytesDownloaded(0);
    if (onCheckpoint) onCheckpoint(0);
    AdoptCopyValidator();
    at = 0;
    from = 0;
    to = announcedSize - 1;
  }
  // The owner set bytesDownloaded before the call; only this thread changes it from here on.
  const uint64_t countAtStart = BytesDownloaded();
  written_.store(countAtStart, std::memory_order_release);
  writeAt_ = at;
  rangeEnd_.Begin(from, to, rangeAskedAt_);
  askedLast_ = to;
  inRange_ = true;
  uint32_t barrenTries = 0;
  uint32_t breaks = 0;
  quietBreaks_ = false;
  // The rhythm of a range's bytes holds over its reopened connections to the same server.
  arrivals_ = 0;
  longestGap_ = {};
  const CTransferActivity::Receiving receiving(activity.get());
  for (;;) {
    heldDuringBody_ = false;
    const uint64_t countAtTry = BytesDownloaded();
    const ReadEnd end = ReadBody(file);
    if (end == ReadEnd::WriteFailed) {
      g_DownloadLog.Write("***Part file %s could not be written to the disk: %s; it is counted up to byte %llu ",
                          path.c_str(), writeFailed_.reason.c_str(),
                          static_cast<unsigned long long>(BytesDownloaded()));
      NoteWriteFailure(path, writeFailed_);
    }
    const int64_t next = from + static_cast<int64_t>(BytesDownloaded() - countAtStart);
    const int64_t last = rangeEnd_.Look().last;
    if (next > last || end == ReadEnd::Stopped || end == ReadEnd::WriteFailed || end == ReadEnd::RangeFull) break;
    // Under the low-speed limit nothing of the download moves at all: waiting for the network is
    // the session's job, not a new request's.
    if (end == ReadEnd::TooSlow && !heldDuringBody_) break;
    // The answer broke off (dropped, silent, too slow, or ended early): the rest of the range is
    // asked for again, the other connections never waiting for it.
    if (!mayContinueRange) {
      g_DownloadLog.Write("***Range %lld- of %s:%s broke off at byte %lld; the file names no version, so the rest is "
                          "not fetched apart from the bytes before it ",
                          static_cast<long long>(from), hostName.c_str(), objectPath.c_str(),
                          static_cast<long long>(next));
      break;
    }
    if (heldDuringBody_) {
      // Closed by the server while this worker was paused: no fault of the connection.
      g_DownloadLog.Write("#####Connection to %s:%s ended during a pause; the range continues at byte %lld",
                          hostName.c_str(), objectPath.c_str(), static_cast<long long>(next));
    } else {
      const uint64_t moved = BytesDownloaded() - countAtTry;
      barrenTries = moved >= kProgressPerTry ? 0 : barrenTries + 1;
      // The log grows with the attempts, not with the cuts: the first is told, the rest counted.
      if (++breaks == 1)
        g_DownloadLog.Write("#####Range %lld- of %s:%s broke off at byte %lld after %llu bytes; asked again from there",
                            static_cast<long long>(from), hostName.c_str(), objectPath.c_str(),
                            static_cast<long long>(next), static_cast<unsigned long long>(moved));
      quietBreaks_ = true;
    }
    rangeEnd_.Restart(next);
    writeAt_ = at + static_cast<uint64_t>(next - from);
    if (!ReopenRange(next, last, barrenTries)) break;
  }
  if (breaks > 1)
    g_DownloadLog.Write("#####Range %lld- of %s:%s broke off %u times, each time asked again from the byte reached",
                        static_cast<long long>(from), hostName.c_str(), objectPath.c_str(), breaks);
  quietBreaks_ = false;
  // Cut short by a lowered end, the answer still has bytes on their way: they are not wanted, and
  // the connection goes with them rather than carry them into the next request.
  if (rangeEnd_.Look().last < askedLast_) request.reset();
  rangeEnd_.Finish();
  inRange_ = false;
  return false;
}

bool CWinHttpManager::ReopenRange(int64_t next, int64_t last, uint32_t& barrenTries) {
  for (;;) {
    if (barrenTries > kBarrenTriesAllowed) {
      g_DownloadLog.Write("***Range of %s:%s from byte %lld is given up for this attempt: %u tries in a row brought "
                          "fewer than %llu bytes ",
                          hostName.c_str(), objectPath.c_str(), static_cast<long long>(next), barrenTries,
                          static_cast<unsigned long long>(kProgressPerTry));
      return false;
    }
    if (barrenTries > 0 && !PauseBeforeRetry(kFirstRetryPause * (1u << (barrenTries - 1)))) return false;
    // The pause may have let another worker take over the far part of the range.
    const int64_t end = std::min(last, rangeEnd_.Look().last);
    if (next > end) return false;
    reopening_ = true;
    const RangeAnswer answer = OpenRange(next, end);
    reopening_ = false;
    if (answer == RangeAnswer::Range) return true;
    request.reset();
    // Nothing of a refused answer was written. A refusal that waiting cures (no answer, 503 with
    // its wait held by the budget) is tried again; another copy or version, or a lasting refusal,
    // is not.
    if (answer != RangeAnswer::Refused || StopRequested() || sawChangedFile_ || sawOtherCopy_ || rangesIgnored_ ||
        Failure().lasting)
      return false;
    ++barrenTries;
  }
}

bool CWinHttpManager::PauseBeforeRetry(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    platform::SuspensionPoint();
    if (StopRequested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50)));
  }
  return !StopRequested();
}

CWinHttpManager::Arrival CWinHttpManager::WaitForArrival() {
  constexpr std::chrono::milliseconds kLook{250};
  for (;;) {
    if (request->WaitForBody(kLook)) return Arrival::Bytes;
    if (platform::SuspensionPending() || StopRequested()) return Arrival::Look;
    const auto now = CTransferActivity::Clock::now();
    const std::optional<CTransferActivity::Clock::time_point> others = activity->LastArrival();
    const auto silence = now - lastArrival_;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(silence).count();
    if (silence >= SilenceLimit() && others && *others > lastArrival_) {
      g_DownloadLog.Write("***Connection to %s:%s silent for %lld ms while the download's other connections received; "
                          "it is given up ",
                          hostName.c_str(), objectPath.c_str(), ms);
      return Arrival::Silent;
    }
    // The others are done: the tail of a download must not wait out the low-speed window for one
    // hung connection. A network that is down fails the reopening, and the tries are bounded.
    if (silence >= kSilenceLimit && activity->LastOfSeveral()) {
      g_DownloadLog.Write("***Connection to %s:%s silent for %lld ms, the last of the download's connections still "
                          "receiving; it is given up ",
                          hostName.c_str(), objectPath.c_str(), ms);
      return Arrival::Silent;
    }
  }
}

std::chrono::milliseconds CWinHttpManager::SilenceLimit() const {
  if (arrivals_ < kRhythmArrivals) return kSilenceLimit;
  const auto byRhythm = std::chrono::ceil<std::chrono::milliseconds>(longestGap_ * kSilenceGapFactor);
  return std::clamp(byRhythm, kSilenceFloor, kSilenceLimit);
}

bool CWinHttpManager::DrawOnBudget() {
  return !requestBudget || requestBudget->Acquire([this] { return StopRequested(); });
}

void CWinHttpManager::NoteServerAnswer() {
  const uint32_t status = request->StatusCode().value_or(0);
  if (status != 503 && status != 429) return;
  const std::string text = request->Header("Retry-After").value_or("");
  std::optional<std::chrono::seconds> wait = ParseRetryAfter(text, std::chrono::system_clock::now());
  retryAfterSeconds_ = wait ? wait->count() : -1;
  // The wait is the server's, not this request's: every request of the client keeps it.
  if (wait && requestBudget) requestBudget->HoldFor(*wait);
  g_DownloadLog.Write("***Server %s:%s answered %u, Retry-After \"%s\" ", hostName.c_str(), objectPath.c_str(),
                      status, text.c_str());
}

std::optional<std::chrono::seconds> CWinHttpManager::RetryAfter() const {
  const int64_t seconds = retryAfterSeconds_.load();
  if (seconds < 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

uint64_t CWinHttpManager::BytesDownloaded() const {
  WaitForMutex(progressMutex);
  uint64_t count = bytesDownloaded;
  ReleaseSyncMutex(progressMutex);
  return count;
}

void CWinHttpManager::SetBytesDownloaded(uint64_t count) {
  WaitForMutex(progressMutex);
  const bool dropped = count < bytesDownloaded;
  bytesDownloaded = count;
  ReleaseSyncMutex(progressMutex);
  written_.store(count, std::memory_order_release);
  if (dropped) countDrops_.fetch_add(1, std::memory_order_release);
}
