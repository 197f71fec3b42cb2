/*
 * Tests the HTTP manager against a local test server that also serves as the proxy, against nginx
 * where it is installed, and against a small mounted file system where mounting is allowed. Each
 * test starts with a fresh download log and a served file of 100000 bytes from a fixed formula
 * with the ETag "v1", and it checks the exact log messages by reading the log back. Every manager
 * polls one shared stop signal, which a test raises to end a transfer running on another thread;
 * the fixture resets that signal around each test. Most tests write the user's proxy settings so
 * that requests for the product host reach the test server.
 */
#include "http/win_http_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "http/content_length.h"
#include "http/proxy_settings.h"
#include "http/request_budget.h"
#include "http/server_probe.h"
#include "platform/fs/data_file.h"
#include "platform/registry/registry.h"
#include "support/download_log.h"
#include "tests/child_process.h"
#include "tests/failing_data_sync.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/nginx_server.h"
#include "tests/scoped_thread.h"
#include "tests/temp_folder.h"
#include "tests/temp_home.h"
#include "tests/test_certificates.h"
#include "tests/wait_until.h"

namespace {

using platform::registry::Root;
using platform::registry::Value;
using zeftest::HttpTestServer;
using zeftest::ReadFile;
using zeftest::WaitUntil;

// The stop signal the tests raise; every manager they create polls it.
std::atomic<int32_t> stopSignal{0};
// The stop predicate handed to every manager: true once a test has raised stopSignal.
bool StopRaised() { return stopSignal.load() != 0; }

// A missing file reads as 0, the same as an empty one, so a test can poll a part file before it
// exists.
uint64_t FileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// This host is never dialled directly: with the test server set as the proxy, requests for it
// arrive there in absolute form.
constexpr const char* kFileUrl = "http://download.quorvel.example/Quorvel.exe";
// The exact Accept header the checking request must send, compared as a whole; range requests
// carry none.
constexpr const char* kAcceptHeader =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/x-ms-application, application/x-ms-xbap, application/vnd.ms-xpsdocument, "
    "application/xaml+xml, application/msword, application/vnd.ms-excel, "
    "application/x-cabinet-win32-x86, application/x-pe-win32-x86, application/octet-stream, "
    "application/x-setupscript, */*";

// Each byte comes from a fixed formula of its index and the seed, so a byte taken from the wrong
// offset, or from another file, shows up in a comparison.
std::string Pattern(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
  return s;
}

class HttpManagerTest : public ::testing::Test {
 protected:
  // Each test gets its own log in its own folder, and the file is served with the ETag "v1".
  void SetUp() override {
    stopSignal = 0;
    g_DownloadLog.Close();
    g_DownloadLog.Open((folder_.path() + "download.log").c_str());
    server_.SetFile("/Quorvel.exe", file_, "\"v1\"");
  }
  void TearDown() override {
    g_DownloadLog.Close();
    stopSignal = 0;
  }

  // The message texts of the download log, in order, without their stamps.
  std::vector<std::string> Messages() const {
    std::string log = ReadFile(folder_.path() + "download.log");
    // Each entry begins with CRLF, a bracketed stamp and two numbers joined by "::". Splitting on
    // that prefix leaves only the message texts. The empty piece in front of the first entry is
    // skipped below.
    static const std::regex prefix("\r\n\\[[^\\]]*\\]::\\d+::\\d+::");
    std::vector<std::string> out;
    std::sregex_token_iterator it(log.begin(), log.end(), prefix, -1), end;
    for (; it != end; ++it)
      if (!it->str().empty()) out.push_back(it->str());
    return out;
  }
  // Only a whole message counts as a match, so the trailing blank in many expected texts matters.
  bool Logged(const std::string& message) const {
    for (const std::string& m : Messages())
      if (m == message) return true;
    return false;
  }

  // Writes the proxy enable flag and the server into the current user's internet settings. Either
  // one may be left out, to test a missing value. An ASSERT here returns from this helper only,
  // not from the test.
  static void SetProxy(std::optional<Value> enable, std::optional<Value> server) {
    if (enable) {
      ASSERT_EQ(platform::registry::Write(Root::CurrentUser, kInternetSettingsKey, kProxyEnableValue, *enable),
                platform::registry::WriteResult::Written);
    }
    if (server) {
      ASSERT_EQ(platform::registry::Write(Root::CurrentUser, kInternetSettingsKey, kProxyServerValue, *server),
                platform::registry::WriteResult::Written);
    }
  }
  // Points the stored proxy at the test server, so every request passes through it and is
  // recorded.
  void UseTestServerAsProxy() { SetProxy(Value::Number(1), Value::String(server_.ProxyText())); }

  // Managers made here poll StopRaised, and their progressMutex is one made by the test.
  static std::unique_ptr<CWinHttpManager> NewManager() {
    auto manager = std::make_unique<CWinHttpManager>(StopRaised);
    manager->progressMutex = CreateSyncMutex(nullptr);
    return manager;
  }
  std::string PartPath(int index) const { return folder_.path() + "Quorvel.exe_4_" + std::to_string(index) + ".tmp"; }

  ScopedTempHome home_;
  zeftest::TempFolder folder_;
  HttpTestServer server_;
  const std::string file_ = Pattern(100000);
};

TEST_F(HttpManagerTest, CrackUrlSplitsHostAndPathAndRefusesWhatItCannotHold) {
  // The path limit: "/" plus 98 characters is 99, which fits kObjectPathCapacity of 100 with its
  // terminator, while "/" plus 99 does not. A host of 260 characters plus its terminator is over
  // kHostNameCapacity. A URL with no path gives an empty objectPath.
  struct Case {
    std::string url;
    bool ok;
    std::string host, path;
  } cases[] = {
      {kFileUrl, true, "download.quorvel.example", "/Quorvel.exe"},
      {"http://host:8080/a/b?x=1&y=2", true, "host:8080", "/a/b?x=1&y=2"},
      {"HTTP://user:pw@host/x", true, "host", "/x"},
      {"https://host", true, "host", ""},
      {"http://host?q=1", true, "host", "?q=1"},
      {"http://[::1]:81/x", true, "[::1]:81", "/x"},
      {"http://host/" + std::string(98, 'p'), true, "host", "/" + std::string(98, 'p')},
      {"http://host/" + std::string(99, 'p'), false, "", ""},
      {"http://" + std::string(260, 'h') + "/", false, "", ""},
      {"ftp://host/x", false, "", ""},
      {"host/x", false, "", ""},
      {"http:///x", false, "", ""},
      {"http://host:port/x", false, "", ""},
      {"http://host:70000/x", false, "", ""},
      {"http://host/a\nb", false, "", ""},
  };
  // One manager cracks every URL. Both fields are set to "stale" before each case, so a refused
  // URL has to clear both of them.
  CWinHttpManager manager;
  for (const Case& c : cases) {
    manager.hostName = manager.objectPath = "stale";
    EXPECT_EQ(manager.CrackUrl(c.url), c.ok) << c.url;
    EXPECT_EQ(manager.hostName, c.host) << c.url;
    EXPECT_EQ(manager.objectPath, c.path) << c.url;
  }
  // A URL that cannot be cracked opens no session, and the failure is logged with the URL.
  EXPECT_FALSE(manager.Initialize("ftp://host/x"));
  EXPECT_FALSE(manager.session);
  EXPECT_TRUE(Logged("***CWinHttpManager::Initialize CrackURL connection failed for URL ftp://host/x"));
}

TEST_F(HttpManagerTest, ProxyFromSettingsCarriesTheCheckWithAgentAndAcceptList) {
  UseTestServerAsProxy();
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  ASSERT_TRUE(manager->session && manager->connection);
  // The connection targets the product host on port 80 even though the proxy listens elsewhere,
  // and the session's bypass list keeps local names off the proxy.
  EXPECT_EQ(manager->connection->host(), "download.quorvel.example");
  EXPECT_EQ(manager->connection->port(), 80);
  EXPECT_EQ(manager->session->Options().bypassList, "<local>");
  // Reading the proxy settings logs exactly these two messages and nothing more.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"##### Machine has Proxy Settings!",
                                                  "##### Using Proxy Server: " + server_.ProxyText()}));
  ASSERT_TRUE(manager->CheckUrl(nullptr));
  std::string sizeText, tag;
  // CheckedFileSize runs the check, and CheckServesRanges and QueryHeader then read that same open
  // answer; the single recorded request below proves that none of them asked again.
  EXPECT_EQ(manager->CheckedFileSize(sizeText), 100000);
  EXPECT_EQ(sizeText, "bytes 0-0/100000");
  EXPECT_TRUE(manager->CheckServesRanges());
  EXPECT_TRUE(manager->QueryHeader("ETag", tag));
  EXPECT_EQ(tag, "\"v1\"");

  auto log = server_.Requests();
  ASSERT_EQ(log.size(), 1u) << "one request answers the check and both header queries";
  EXPECT_EQ(log[0].method, "GET");
  // Through a proxy the request line carries the absolute URL instead of the path alone.
  EXPECT_TRUE(log[0].absoluteForm);
  EXPECT_EQ(log[0].host, "download.quorvel.example");
  EXPECT_EQ(log[0].path, "/Quorvel.exe");
  EXPECT_EQ(log[0].Header("User-Agent"), CWinHttpManager::kUserAgent);
  EXPECT_EQ(log[0].Header("Accept"), kAcceptHeader);
  EXPECT_EQ(log[0].Header("Range"), "bytes=0-0") << "the check asks for one byte";
}

TEST_F(HttpManagerTest, ProxyAcceptanceRulesDecideBetweenNamedAndDefaultAccess) {
  struct Case {
    const char* name;
    std::optional<Value> enable, server;
    size_t messages;
    bool named;
  } cases[] = {
      {"no settings", std::nullopt, std::nullopt, 0, false},
      {"disabled", Value::Number(0), Value::String("p:1"), 0, false},
      {"enable stored as a string", Value::String("1"), Value::String("p:1"), 0, false},
      {"server missing", Value::Number(1), std::nullopt, 1, false},
      {"server of a number type", Value::Number(1), Value::Number(8080), 1, false},
      {"server without its terminator", Value::Number(1), Value{platform::registry::ValueType::String, {'p'}}, 1, false},
      {"empty server", Value::Number(1), Value::String(""), 2, false},
      {"unexpanded server", Value::Number(1), Value::ExpandString("%PROXY%"), 2, false},
      {"per-scheme list", Value::Number(1), Value::String("https=s:443;http=http://p:3128"), 2, true},
  };
  // The message counts: 0 when the enable flag is missing, off or stored as text; 1 when the flag
  // is on but no usable server string is stored; 2 when a server string is read. That last case
  // holds even for an empty or unexpanded string, which still leaves default access. Only the
  // per-scheme list gives named proxy access.
  for (const Case& c : cases) {
    // A fresh home for each case, so the proxy values written by the previous case are not seen.
    ScopedTempHome home;
    g_DownloadLog.Close();
    std::filesystem::remove(folder_.path() + "download.log");
    g_DownloadLog.Open((folder_.path() + "download.log").c_str());
    SetProxy(c.enable, c.server);
    CWinHttpManager manager;
    ASSERT_TRUE(manager.Initialize(kFileUrl)) << c.name;
    ASSERT_TRUE(manager.session) << c.name;
    EXPECT_EQ(manager.session->Options().access == platform::net::ProxyAccess::Named, c.named) << c.name;
    std::vector<std::string> messages = Messages();
    EXPECT_EQ(messages.size(), c.messages) << c.name;
    if (c.messages >= 1) {
      EXPECT_EQ(messages[0], "##### Machine has Proxy Settings!") << c.name;
    }
    if (c.messages == 2) {
      // The second message names the server as ProxyServerText reads it from the stored value.
      EXPECT_EQ(messages[1], "##### Using Proxy Server: " + ProxyServerText(c.server).value_or("?")) << c.name;
    }
  }
}

TEST_F(HttpManagerTest, UsersHttpProxyStandsInWhenTheSettingsHaveNone) {
  // No proxy is stored in the settings, so the http_proxy value of the test's home is what routes
  // the check through the test server.
  home_.Set("http_proxy", "http://" + server_.ProxyText() + "/");
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  EXPECT_TRUE(manager->CheckUrl(nullptr));
  EXPECT_TRUE(Logged("##### Using Proxy Server: " + server_.ProxyText()));
  ASSERT_EQ(server_.Requests().size(), 1u);
  // The absolute form shows that the request went through the proxy.
  EXPECT_TRUE(server_.Requests()[0].absoluteForm);
}

TEST_F(HttpManagerTest, ExplicitPortStaysInTheHostNameAndPortEightyIsUsed) {
  auto manager = NewManager();
  std::string url = server_.Origin() + "/Quorvel.exe";
  ASSERT_TRUE(manager->Initialize(url));
  // Without a proxy, the URL's port stays in the host text only. The connection dials port 80,
  // where the test server does not listen, so the check fails and the server records nothing.
  EXPECT_EQ(manager->hostName, "127.0.0.1:" + std::to_string(server_.Port()));
  EXPECT_EQ(manager->connection->host(), manager->hostName);
  EXPECT_EQ(manager->connection->port(), 80);
  EXPECT_FALSE(manager->CheckUrl(nullptr));
  EXPECT_TRUE(server_.Requests().empty()) << "the port in the URL is never dialled";
}

TEST_F(HttpManagerTest, SecondInitializeOnlyRecracksAndBorrowersLeaveLendersIntact) {
  UseTestServerAsProxy();
  server_.SetFile("/other?x=1", "other");
  auto lender = NewManager();
  ASSERT_TRUE(lender->Initialize(kFileUrl));
  platform::net::SessionHandle firstSession = lender->session;
  platform::net::ConnectionHandle firstConnection = lender->connection;
  // A second Initialize on a manager that already holds a session only re-cracks the URL: the same
  // handles, and no new proxy messages.
  ASSERT_TRUE(lender->Initialize("http://download.quorvel.example/other?x=1"));
  EXPECT_EQ(lender->session, firstSession);
  EXPECT_EQ(lender->connection, firstConnection);
  EXPECT_EQ(lender->objectPath, "/other?x=1");
  EXPECT_EQ(Messages().size(), 2u) << "the proxy settings are read once";
  ASSERT_TRUE(lender->CheckUrl(nullptr));
  EXPECT_EQ(server_.Requests().back().path, "/other?x=1");

  auto borrower = NewManager();
  // The borrower's Initialize opens nothing of its own, and its range travels over the lender's
  // connection.
  borrower->BorrowHandles(lender->session, lender->connection);
  ASSERT_TRUE(borrower->Initialize(kFileUrl));
  EXPECT_EQ(borrower->session, firstSession) << "a borrower opens nothing of its own";
  borrower->DownloadRange(PartPath(1), 0, 99);
  EXPECT_EQ(borrower->BytesDownloaded(), 100u);
  // CloseHandles on a borrower drops its references and clears sharedHandles; the lender's handles
  // keep working, as shown below.
  borrower->CloseHandles();
  EXPECT_FALSE(borrower->session || borrower->connection || borrower->sharedHandles);

  // The first check's answer is still open on the lender, and CheckUrl would answer true at once
  // without asking, so that answer is dropped first.
  lender->request.reset();
  EXPECT_TRUE(lender->CheckUrl("/Quorvel.exe")) << "the lender's handles still work";
  lender->CloseHandles();
  EXPECT_FALSE(lender->session || lender->connection || lender->request);
  // objectPath ends as the path that was checked last, not the one given to the last Initialize.
  EXPECT_EQ(lender->objectPath, "/Quorvel.exe");
}

// The check asks for one byte: the size comes from the 206's Content-Range, or from the whole
// answer's Content-Length when the server ignores ranges; an empty file has no first byte (416).
TEST_F(HttpManagerTest, TheCheckAsksForOneByteAndReadsTheSizeFromTheAnswer) {
  UseTestServerAsProxy();
  server_.SetFile("/empty", "");
  // A generated file of 5 GiB: its size needs more than 32 bits, so it must be read whole from
  // Content-Range.
  server_.SetGeneratedFile("/big", 5368709120, [](uint64_t, char* out, size_t count) { std::fill_n(out, count, 'x'); });
  HttpTestServer::Faults ignore;
  ignore.ignoreRange = true;
  struct Case {
    const char* path;
    bool ignoreRanges;
    std::optional<int64_t> size;
    const char* sizeText;
    bool servesRanges;
  };
  for (const Case& c : {Case{"/Quorvel.exe", false, 100000, "bytes 0-0/100000", true},
                        Case{"/Quorvel.exe", true, 100000, "100000", false},
                        Case{"/empty", false, 0, "bytes */0", false},
                        Case{"/big", false, 5368709120, "bytes 0-0/5368709120", true},
                        Case{"/missing", false, std::nullopt, "", false}}) {
    if (c.ignoreRanges) server_.SetFaults(c.path, ignore);
    server_.ClearLog();
    // A fresh manager for each case, and each case's check sends exactly one request, as counted
    // below.
    auto manager = NewManager();
    ASSERT_TRUE(manager->Initialize(std::string("http://download.quorvel.example") + c.path));
    std::string sizeText;
    EXPECT_EQ(manager->CheckedFileSize(sizeText), c.size) << c.path;
    EXPECT_EQ(sizeText, c.sizeText) << c.path;
    EXPECT_EQ(manager->CheckServesRanges(), c.servesRanges) << c.path;
    ASSERT_EQ(server_.Requests().size(), 1u) << c.path;
    EXPECT_EQ(server_.Requests()[0].Header("Range"), "bytes=0-0") << c.path;
    // The faults are cleared, so a later case on the same path is served normally.
    server_.ClearFaults(c.path);
  }
}

TEST_F(HttpManagerTest, CheckAcceptsStatusesOneHundredToThreeNinetyNine) {
  UseTestServerAsProxy();
  server_.SetFile("/moved-target", "x");
  server_.AddRedirect("/moved", "/moved-target", 302);
  struct Case {
    const char* path;
    int status;  // forced status, 0 for the file's own
    bool accepted;
  } cases[] = {
      {"/Quorvel.exe", 0, true}, {"/moved", 0, true},   {"/final-3xx", 304, true}, {"/399", 399, true},
      {"/missing", 0, false},    {"/400", 400, false}, {"/500", 500, false},
  };
  // A forced status needs no file behind its path. The redirect is followed to its target, whose
  // 200 is accepted. 304 and 399 both lie inside the accepted span, and 400 is refused.
  for (const Case& c : cases) {
    if (c.status) {
      HttpTestServer::Faults faults;
      faults.status = c.status;
      server_.SetFaults(c.path, faults);
    }
    auto manager = NewManager();
    ASSERT_TRUE(manager->Initialize(std::string("http://download.quorvel.example") + c.path));
    EXPECT_EQ(manager->CheckUrl(nullptr), c.accepted) << c.path;
    // The second call sends nothing: a request is still open, even a refused one, so it answers
    // true at once.
    EXPECT_TRUE(manager->CheckUrl(nullptr)) << "an open request answers true at once: " << c.path;
  }
}

TEST_F(HttpManagerTest, SmallFileIsFetchedWholeOrRefusedWithTheReason) {
  UseTestServerAsProxy();
  // With a limit of 64, a 64-byte body is fetched whole, and a 65-byte one ends as TooLarge with
  // its first 64 bytes kept.
  constexpr size_t kLimit = 64;
  server_.SetFile("/exact.minisig", std::string(kLimit, 's'));
  server_.SetFile("/long.minisig", std::string(kLimit + 1, 'l'));
  server_.SetFile("/moved-target.minisig", "moved body");
  server_.AddRedirect("/moved.minisig", "/moved-target.minisig", 302);
  // A chunked answer carries no Content-Length, so its end is known only when a read returns zero
  // bytes.
  server_.SetFile("/chunked.minisig", "chunked body");
  server_.SetFile("/busy.minisig", "x");
  server_.SetFile("/gzip.minisig", "gzip body");
  HttpTestServer::Faults chunked;
  chunked.chunked = true;
  server_.SetFaults("/chunked.minisig", chunked);
  HttpTestServer::Faults busy;
  busy.status = 503;
  busy.retryAfter = "120";
  server_.SetFaults("/busy.minisig", busy);
  HttpTestServer::Faults gzip;
  // A gzip-encoded body is refused as Failed even though the status is already 200.
  gzip.gzipBody = true;
  server_.SetFaults("/gzip.minisig", gzip);
  using End = CWinHttpManager::SmallFileEnd;
  struct Case {
    const char* path;
    End end;
    uint32_t status;
    std::string body;
  } cases[] = {
      {"/exact.minisig", End::Fetched, 200, std::string(kLimit, 's')},
      {"/long.minisig", End::TooLarge, 200, std::string(kLimit, 'l')},
      {"/moved.minisig", End::Fetched, 200, "moved body"},
      {"/chunked.minisig", End::Fetched, 200, "chunked body"},
      {"/missing.minisig", End::NotServed, 404, ""},
      {"/busy.minisig", End::NotServed, 503, ""},
      {"/gzip.minisig", End::Failed, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto manager = NewManager();
    ASSERT_TRUE(manager->Initialize(std::string("http://download.quorvel.example") + c.path));
    std::string body = "stale";
    uint32_t status = 0;
    EXPECT_EQ(manager->FetchSmallFile(kLimit, body, status), c.end);
    EXPECT_EQ(status, c.status);
    if (c.end != End::Failed) {
      EXPECT_EQ(body, c.body);
    }
    // The 503's Retry-After of 120 is kept even though the fetch itself reports NotServed.
    if (c.status == 503) {
      EXPECT_EQ(manager->RetryAfter(), std::chrono::seconds(120));
    }
  }
  // The small-file request sends the manager's agent and never a Range header.
  const std::vector<HttpTestServer::RecordedRequest> asked = server_.RequestsFor("/exact.minisig");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Header("User-Agent"), std::string(CWinHttpManager::kUserAgent));
  EXPECT_FALSE(asked[0].Header("Range"));

  // A spent request budget holds the fetch back like any request: stopped while waiting, it asks nothing.
  auto budget = std::make_shared<CRequestBudget>([] { return CRequestBudget::Ms(0); },
                                                 [](CRequestBudget::Ms) { stopSignal = 1; });
  for (uint32_t i = 0; i < CRequestBudget::kFirstMinuteLimit; ++i) budget->Record(CRequestBudget::Ms(0));
  auto manager = NewManager();
  manager->requestBudget = budget;
  ASSERT_TRUE(manager->Initialize("http://download.quorvel.example/exact.minisig"));
  std::string body;
  uint32_t status = 0;
  EXPECT_EQ(manager->FetchSmallFile(kLimit, body, status), CWinHttpManager::SmallFileEnd::Stopped);
  // Still only one request for the path: the stopped fetch sent nothing.
  EXPECT_EQ(server_.RequestsFor("/exact.minisig").size(), 1u);
}

TEST_F(HttpManagerTest, QueryHeaderReportsAMissingUrlOnceThenQueriesItsResponse) {
  UseTestServerAsProxy();
  auto manager = NewManager();
  std::string value = "stale";
  // Before Initialize there is no connection, so there is nothing to query.
  EXPECT_FALSE(manager->QueryHeader("Content-Length", value)) << "no connection yet";
  ASSERT_TRUE(manager->Initialize("http://download.quorvel.example/missing.exe"));
  // The first query runs the check, finds a 404, logs it and reports false. Later queries read
  // that open 404 answer's own headers without asking again, and the request count at the end
  // stays 1.
  EXPECT_FALSE(manager->QueryHeader("Content-Length", value));
  EXPECT_TRUE(Logged("***URL Doest not exits: /missing.exe "));
  EXPECT_TRUE(manager->QueryHeader("Content-Length", value));
  EXPECT_EQ(value, "11") << "the 404 page's own length";
  EXPECT_TRUE(manager->QueryHeader("ETag", value));
  // An absent header still gives true, with an empty value.
  EXPECT_EQ(value, "");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Offsets past 2 and 4 GiB go out whole, and the answer's total (the file's size) is checked whole.
TEST_F(HttpManagerTest, RangesPastFourGibibytesAreAskedForAndJudgedWhole) {
  constexpr uint64_t kSize = 5368709120;
  // The range starts 7 bytes past 4 GiB, so an offset cut to 32 bits would ask for byte 7 instead.
  constexpr int64_t kFrom = 4294967296 + 7;
  // Every byte tells its offset: a range cut from the wrong place shows.
  const auto byteAt = [](uint64_t at) { return static_cast<char>((at * 131 + at / 977 + (at >> 32) * 7) & 0xFF); };
  server_.SetGeneratedFile("/Quorvel.exe", kSize, [&](uint64_t offset, char* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = byteAt(offset + i);
  }, "\"v1\"");
  UseTestServerAsProxy();
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  // The announced size and If-Range are the values the owner takes from the check before a range
  // is fetched.
  manager->announcedSize = static_cast<int64_t>(kSize);
  manager->ifRange = "\"v1\"";
  manager->DownloadRange(PartPath(3), kFrom, kFrom + 99999);
  std::string expected(100000, '\0');
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = byteAt(static_cast<uint64_t>(kFrom) + i);
  EXPECT_TRUE(ReadFile(PartPath(3)) == expected);
  EXPECT_EQ(manager->BytesDownloaded(), 100000u);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Range"), "bytes=4294967303-4295067302");

  // The same range cut from a file of another size is another version: nothing written.
  manager->announcedSize = static_cast<int64_t>(kSize) + 1;
  std::filesystem::remove(PartPath(3));
  // The count is reset together with the removed part, so the range starts from its first byte
  // again.
  manager->SetBytesDownloaded(0);
  manager->DownloadRange(PartPath(3), kFrom, kFrom + 99999);
  EXPECT_TRUE(manager->SawChangedFile());
  EXPECT_EQ(FileSizeOrZero(PartPath(3)), 0u);
  EXPECT_TRUE(Logged("***Server file download.quorvel.example:/Quorvel.exe changed: range 4294967303- cut from a "
                     "file of 5368709120 bytes, not 5368709121; nothing written "))
      << testing::PrintToString(Messages());
}

TEST_F(HttpManagerTest, DownloadRangeSendsTheExactRangeAndFillsAFreshPart) {
  UseTestServerAsProxy();
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  // DownloadRange always reports false; the part file and BytesDownloaded carry the outcome.
  EXPECT_FALSE(manager->DownloadRange(PartPath(1), 25000, 49999)) << "always false";
  EXPECT_EQ(ReadFile(PartPath(1)), file_.substr(25000, 25000));
  EXPECT_EQ(manager->BytesDownloaded(), 25000u);
  auto log = server_.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Header("Range"), "bytes=25000-49999");
  EXPECT_EQ(log[0].Header("User-Agent"), CWinHttpManager::kUserAgent);
  EXPECT_FALSE(log[0].Header("Accept")) << "range requests carry no accept list";
}

TEST_F(HttpManagerTest, ExistingPartContinuesAtTheCounterAndAMissingOneStartsAtZero) {
  UseTestServerAsProxy();
  const std::string segment = file_.substr(50000, 25000);
  // The tail beyond the counter is stale and gets written over.
  std::ofstream(PartPath(2), std::ios::binary) << segment.substr(0, 1000) << "STALE-TAIL";
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  // With 1000 bytes counted on an existing part, the request asks from 51000 and writes from part
  // offset 1000 on, over the stale tail.
  manager->SetBytesDownloaded(1000);
  manager->DownloadRange(PartPath(2), 51000, 74999);
  EXPECT_EQ(ReadFile(PartPath(2)), segment);
  EXPECT_EQ(manager->BytesDownloaded(), 25000u);

  // PartPath(3) does not exist, so it is written from its start; the count grows from the 1000
  // already set by the 100 bytes, to 1100.
  manager->SetBytesDownloaded(1000);
  manager->DownloadRange(PartPath(3), 76000, 76099);
  EXPECT_EQ(ReadFile(PartPath(3)), file_.substr(76000, 100));
  EXPECT_EQ(manager->BytesDownloaded(), 1100u);
}

TEST_F(HttpManagerTest, AnswerThatIsNotTheAskedRangeWritesNothing) {
  UseTestServerAsProxy();
  HttpTestServer::Faults ignore;
  ignore.ignoreRange = true;
  HttpTestServer::Faults shifted;
  // A 206 whose Content-Range starts 500 bytes before the asked offset: bytes 24504-49499 instead
  // of 25004-49999.
  shifted.contentRangeShift = -500;
  for (const HttpTestServer::Faults& faults : {ignore, shifted}) {
    server_.SetFaults("/Quorvel.exe", faults);
    std::ofstream(PartPath(1), std::ios::binary) << "kept";
    auto manager = NewManager();
    ASSERT_TRUE(manager->Initialize(kFileUrl));
    // Four bytes counted on a part that holds "kept": the request asks from 25004, and a wrong
    // answer must leave both the file and the count unchanged.
    manager->SetBytesDownloaded(4);
    manager->DownloadRange(PartPath(1), 25004, 49999);
    EXPECT_EQ(ReadFile(PartPath(1)), "kept");
    EXPECT_EQ(manager->BytesDownloaded(), 4u);
    // A fresh part is not even created.
    manager->SetBytesDownloaded(0);
    manager->DownloadRange(PartPath(0), 1000, 1999);
    EXPECT_FALSE(std::filesystem::exists(PartPath(0)));
  }
  std::vector<std::string> messages = Messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "***Range 25004- not served by download.quorvel.example:/Quorvel.exe: status 200, "
                      "Content-Range \"\"; nothing written "),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "***Range 25004- not served by download.quorvel.example:/Quorvel.exe: status 206, "
                      "Content-Range \"bytes 24504-49499/100000\"; nothing written "),
            messages.end());
}

TEST_F(HttpManagerTest, PartNeverGrowsPastTheRangeWhateverTheServerSends) {
  UseTestServerAsProxy();
  HttpTestServer::Faults overrun;
  // The server sends 5000 bytes past the asked end. The writer stops at byte 24999 and logs that
  // the rest was dropped.
  overrun.rangeOverrun = 5000;
  server_.SetFaults("/Quorvel.exe", overrun);
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  manager->DownloadRange(PartPath(0), 0, 24999);
  EXPECT_EQ(ReadFile(PartPath(0)), file_.substr(0, 25000));
  EXPECT_EQ(manager->BytesDownloaded(), 25000u);
  EXPECT_TRUE(Logged("***Server sent more than the range asked for: download.quorvel.example:/Quorvel.exe; the rest is dropped "));
}

TEST_F(HttpManagerTest, StopEndsTheTransferWithEveryWrittenChunkCounted) {
  UseTestServerAsProxy();
  HttpTestServer::Faults stall;
  // The server stops sending after 30000 bytes and keeps the connection open.
  stall.stallAfterBytes = 30000;
  server_.SetFaults("/Quorvel.exe", stall);
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  zeftest::ScopedThread worker([&] { manager->DownloadRange(PartPath(0), 0, 99999); }, [] { stopSignal = 1; });
  // A server gone quiet has what it sent counted at once, long before the stop.
  ASSERT_TRUE(WaitUntil([&] { return manager->BytesDownloaded() == 30000; }));
  auto raised = std::chrono::steady_clock::now();
  stopSignal = 1;
  worker.Join();
  // Well below the 30 s receive time-out: the stop, not a time-out, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(10));
  EXPECT_EQ(std::filesystem::file_size(PartPath(0)), 30000u);
  EXPECT_EQ(manager->BytesDownloaded(), 30000u);
  // A stop is not a lost connection, so no connection problem is logged.
  for (const std::string& m : Messages()) EXPECT_EQ(m.find("Problem with the Host Connection"), std::string::npos) << m;

  // With the stop raised, both calls fail instead of sending a request.
  EXPECT_FALSE(manager->CheckUrl(nullptr));
  EXPECT_FALSE(manager->SetByteRange(0, 1));
}

// The range's end lowered while the body flows (another worker takes over the rest): the writer
// stops at the new end, writes nothing past it into the shared file, and counts exactly its bytes.
TEST_F(HttpManagerTest, ARangeEndLoweredDuringTheTransferIsWhereTheWriterStops) {
  UseTestServerAsProxy();
  HttpTestServer::Faults stall;
  stall.stallAfterBytes = 20000;
  server_.SetFaults("/Quorvel.exe", stall);
  const std::string path = folder_.path() + "Quorvel.exe.data";
  // A file shared by the whole download, reserved at 100000 bytes. The parts of it that are never
  // written read back as zeros.
  std::optional<platform::DataFile> file = platform::DataFile::Open(path);
  ASSERT_TRUE(file);
  uint64_t missing = 0;
  ASSERT_NE(file->ReserveSize(100000, missing), platform::DataFile::Reserve::NoSpace);
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  // The body's first byte goes to file position 10000, the range's own start.
  zeftest::ScopedThread worker([&] { manager->DownloadRange(*file, 10000, 10000, 99999); },
                               [&] { server_.ReleaseStalls(); });
  // The server stalls after 20000 bytes, which are positions 10000 to 29999.
  ASSERT_TRUE(WaitUntil([&] { return manager->BytesDownloaded() == 20000; }));
  // The end is lowered to 34999 by Hold and Commit, so 10000..34999 makes 25000 bytes: only 5000
  // more are taken once the stall is released.
  ASSERT_TRUE(manager->RangeEnd().Hold(34999));
  manager->RangeEnd().Commit();
  EXPECT_FALSE(manager->RangeEnd().Hold(60000)) << "never raised again";
  server_.ReleaseStalls();
  worker.Join();
  EXPECT_EQ(manager->BytesDownloaded(), 25000u);
  EXPECT_EQ(manager->WrittenCount(), 25000u);
  const std::string data = ReadFile(path);
  ASSERT_EQ(data.size(), 100000u);
  EXPECT_TRUE(data.substr(10000, 25000) == file_.substr(10000, 25000));
  EXPECT_EQ(data.substr(35000), std::string(65000, '\0')) << "a byte was written past the lowered end";
  for (const std::string& m : Messages()) EXPECT_EQ(m.find("Server sent more than the range"), std::string::npos) << m;
}

TEST_F(HttpManagerTest, ThrottledTransferStoppedAtRandomKeepsCounterEqualToTheFile) {
  UseTestServerAsProxy();
  HttpTestServer::Faults slow;
  // At 200000 bytes a second the file takes about half a second, so the stop lands in the middle
  // of the body.
  slow.bytesPerSecond = 200000;
  server_.SetFaults("/Quorvel.exe", slow);
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  zeftest::ScopedThread worker([&] { manager->DownloadRange(PartPath(0), 0, 99999); }, [] { stopSignal = 1; });
  ASSERT_TRUE(WaitUntil([&] { return FileSizeOrZero(PartPath(0)) > 0; }));
  stopSignal = 1;
  worker.Join();
  uint64_t counted = manager->BytesDownloaded();
  EXPECT_GT(counted, 0u);
  EXPECT_LT(counted, 100000u);
  // However many bytes were counted, the part holds exactly that many leading bytes of the file.
  EXPECT_EQ(ReadFile(PartPath(0)), file_.substr(0, counted));
}

// A server sending a byte every half second would hold the range for ever; under the low-speed
// limit (2 s here, 60 s in the product) the range is given up with what arrived kept.
TEST_F(HttpManagerTest, TricklingServerLosesTheRangeUnderTheLowSpeedLimit) {
  EXPECT_EQ(CWinHttpManager().lowSpeedLimit.bytes, 1024u);
  EXPECT_EQ(CWinHttpManager().lowSpeedLimit.window, std::chrono::seconds(60));
  UseTestServerAsProxy();
  HttpTestServer::Faults trickle;
  trickle.bytesPerSecond = 2;
  server_.SetFaults("/Quorvel.exe", trickle);
  auto manager = NewManager();
  // The window is cut to 2 s. At 2 bytes a second, a window brings about 4 bytes, far under 1024,
  // so the range is given up.
  manager->lowSpeedLimit.window = std::chrono::seconds(2);
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    manager->DownloadRange(PartPath(0), 0, 99999);
    ended = true;
  });
  // The test waits up to 40 s before raising the stop as a fallback; gaveUp tells whether the
  // low-speed limit ended the transfer first.
  const bool gaveUp = WaitUntil([&] { return ended.load(); }, std::chrono::seconds(40));
  stopSignal = 1;
  worker.join();
  ASSERT_TRUE(gaveUp) << "the range was still held after 40 s";
  EXPECT_TRUE(Logged("***Transfer from download.quorvel.example:/Quorvel.exe too slow: fewer than 1024 bytes in 2 s; "
                     "the range is given up "));
  const uint64_t counted = manager->BytesDownloaded();
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(ReadFile(PartPath(0)), file_.substr(0, counted));
  // The range is given up, not asked again, so only one request is recorded.
  EXPECT_EQ(server_.RequestsFor("/Quorvel.exe").size(), 1u);
}

// Counts grow only once the bytes are on the disk, and each new count is handed on at once.
TEST_F(HttpManagerTest, EveryCheckpointFlushesBeforeItCountsAndAFailedFlushCountsNothing) {
  UseTestServerAsProxy();
  struct Case {
    const char* name;
    bool failFlushes;
  };
  for (const Case& c : {Case{"flushes succeed", false}, Case{"flushes fail", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(PartPath(0));
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = 40000;  // 2.5 s for the file: checkpoints in the middle of the body
    server_.SetFaults("/Quorvel.exe", slow);
    auto manager = NewManager();
    ASSERT_TRUE(manager->Initialize(kFileUrl));
    std::vector<std::pair<uint64_t, uint64_t>> checkpoints;  // count, file size at that moment
    // Each checkpoint records the count it hands on and the part's size at that moment, so a count
    // ahead of the bytes on disk would show.
    manager->onCheckpoint = [&](uint64_t count) { checkpoints.emplace_back(count, FileSizeOrZero(PartPath(0))); };
    bool filtered = false;
    std::thread worker([&] {
      // Flush failures are set up on the worker thread only. If that setup fails, nothing is
      // downloaded and the ASSERT on filtered fails the case.
      if (c.failFlushes && !(filtered = zeftest::FailDataSyncsOnThisThread(EIO))) return;
      manager->DownloadRange(PartPath(0), 0, 99999);
    });
    worker.join();
    if (c.failFlushes) {
      ASSERT_TRUE(filtered);
      // When every flush fails, no checkpoint counts anything, and the transfer ends before the
      // whole file is written.
      EXPECT_TRUE(checkpoints.empty());
      EXPECT_EQ(manager->BytesDownloaded(), 0u);
      EXPECT_LT(FileSizeOrZero(PartPath(0)), 100000u) << "the transfer went on after the flush failed";
      EXPECT_TRUE(Logged("***Part file " + PartPath(0) +
                         " could not be written to the disk: Input/output error; it is counted up to byte 0 "));
      continue;
    }
    EXPECT_EQ(manager->BytesDownloaded(), 100000u);
    EXPECT_EQ(ReadFile(PartPath(0)), file_);
    ASSERT_GE(checkpoints.size(), 2u);
    EXPECT_EQ(checkpoints.back().first, 100000u);
    for (size_t i = 0; i < checkpoints.size(); ++i) {
      // Each count stays within the file size at its checkpoint, and each one is larger than the
      // one before.
      EXPECT_LE(checkpoints[i].first, checkpoints[i].second) << i;
      if (i > 0) {
        EXPECT_GT(checkpoints[i].first, checkpoints[i - 1].first) << i;
      }
    }
  }
}

// The kernel's own full disk: a part file on a small file system of fixed size. Writing stops with
// the system's reason in the log and every byte on the disk counted; once the file system has room
// the range continues exactly where the part file ends. Needs the right to mount.
TEST_F(HttpManagerTest, APartFileOnAFullFileSystemSaysWhyAndContinuesOnceThereIsRoom) {
  const std::string mountPoint = folder_.path() + "small/";
  std::filesystem::create_directory(mountPoint);
  // Runs a system tool from /usr/bin, or from /bin, and waits for it; true only when it exits with
  // status 0.
  auto run = [](const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = std::filesystem::exists("/usr/bin/" + tool) ? "/usr/bin/" + tool : "/bin/" + tool;
    const int pid = zeftest::SpawnProgram(path, args);
    return pid > 0 && zeftest::WaitChild(pid) == 0;
  };
  // A tmpfs of 64 KiB cannot hold the 100000-byte file, so the writes fail part way with the
  // kernel's no-space error.
  if (!run("mount", {"-t", "tmpfs", "-o", "size=64k,mode=0700", "zef-full-disk", mountPoint}))
    GTEST_SKIP() << "no small file system could be mounted here (mounting needs root); the full disk is "
                    "tried through an allowance instead";
  // Unmounts lazily when the test leaves the scope, also after a failed assertion.
  struct Unmount {
    std::function<bool(const std::string&, const std::vector<std::string>&)> run;
    std::string point;
    ~Unmount() { run("umount", {"-l", point}); }
  } unmount{run, mountPoint};

  UseTestServerAsProxy();
  const std::string part = mountPoint + "Quorvel.exe_4_0.tmp";
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  manager->DownloadRange(part, 0, 99999);
  const uint64_t counted = manager->BytesDownloaded();
  EXPECT_GT(counted, 0u);
  EXPECT_LT(counted, 100000u);
  EXPECT_EQ(ReadFile(part), file_.substr(0, counted));
  EXPECT_TRUE(Logged("***Part file " + part + " could not be written to the disk: No space left on device; it is "
                     "counted up to byte " + std::to_string(counted) + " "));
  std::optional<CWinHttpManager::PartFileFailure> failed = manager->WriteFailure();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->path, part);
  EXPECT_TRUE(failed->failure.diskFull);

  // Remounted at 1 MiB. A new manager continues from the counted byte, and its single request asks
  // from there.
  ASSERT_TRUE(run("mount", {"-o", "remount,size=1m", mountPoint}));
  server_.ClearLog();
  auto next = NewManager();
  ASSERT_TRUE(next->Initialize(kFileUrl));
  next->SetBytesDownloaded(counted);
  next->DownloadRange(part, static_cast<int32_t>(counted), 99999);
  EXPECT_EQ(next->BytesDownloaded(), 100000u);
  EXPECT_TRUE(ReadFile(part) == file_);
  const auto requests = server_.RequestsFor("/Quorvel.exe");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(counted) + "-99999");
  EXPECT_FALSE(next->WriteFailure());
}

// The range is asked again from the byte reached; here the server then refuses the file.
TEST_F(HttpManagerTest, LostConnectionIsLoggedAndTheArrivedBytesAreKept) {
  UseTestServerAsProxy();
  HttpTestServer::Faults drop;
  // The first answer breaks off after 12345 bytes, and only once; the queued 404 then answers the
  // request that asks again.
  drop.dropAfterBytes = 12345;
  drop.remaining = 1;
  server_.SetFaults("/Quorvel.exe", drop);
  HttpTestServer::Faults refused;
  refused.status = 404;
  server_.QueueFaults("/Quorvel.exe", refused);
  auto manager = NewManager();
  ASSERT_TRUE(manager->Initialize(kFileUrl));
  manager->DownloadRange(PartPath(0), 0, 99999);
  EXPECT_EQ(manager->BytesDownloaded(), 12345u);
  EXPECT_EQ(ReadFile(PartPath(0)), file_.substr(0, 12345));
  EXPECT_TRUE(Logged("Problem with the Host Connection! download.quorvel.example:/Quorvel.exe:Error Code:" +
                     std::to_string(static_cast<int>(platform::net::Error::ConnectionLost))));
  const auto requests = server_.RequestsFor("/Quorvel.exe");
  ASSERT_EQ(requests.size(), 2u);
  // The second request asks from the byte reached, not from the range's start.
  EXPECT_EQ(requests[1].Header("Range"), "bytes=12345-99999");
}

// A misconfigured server labels its installer as a web page; a network's sign-in page is one. The
// first bytes tell them apart at the check and at every range, also when they come a few at a time.
TEST_F(HttpManagerTest, AnAnswerLabelledAsAWebPageIsJudgedByItsFirstBytes) {
  UseTestServerAsProxy();
  // A byte order mark and a blank line come before the markup, and the judgement must look past
  // them.
  const std::string page = "\xEF\xBB\xBF\r\n<!DOCTYPE html><html><body>Sign in to the guest network</body></html>";
  struct Case {
    const char* name;
    std::string body;
    uint64_t bytesPerSecond;  // 0: unlimited
    bool page;
  };
  const Case cases[] = {
      {"an installer", file_, 0, false},
      // The check's one byte cannot tell.
      {"an installer that starts with '<', a few bytes at a time", "<" + Pattern(999), 400, false},
      {"a sign-in page", page, 0, true},
      {"a sign-in page, a few bytes at a time", page, 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case serves its body labelled as text/html.
    server_.SetFile("/Quorvel.exe", c.body, "", "Content-Type: text/html; charset=utf-8\r\n");
    HttpTestServer::Faults slow;
    slow.bytesPerSecond = c.bytesPerSecond;
    server_.SetFaults("/Quorvel.exe", slow);
    const int64_t size = static_cast<int64_t>(c.body.size());

    // One manager judges at the check, and a second one judges the answer to its own range.
    auto checker = NewManager();
    ASSERT_TRUE(checker->Initialize(kFileUrl));
    std::string sizeText;
    EXPECT_EQ(checker->CheckedFileSize(sizeText), size);
    EXPECT_EQ(checker->CheckAnsweredWithWebPage(), c.page);

    std::filesystem::remove(PartPath(0));
    auto ranged = NewManager();
    ASSERT_TRUE(ranged->Initialize(kFileUrl));
    // This range covers the whole body, so it starts at byte 0, the same as the check.
    ranged->DownloadRange(PartPath(0), 0, size - 1);
    if (c.page) {
      EXPECT_FALSE(std::filesystem::exists(PartPath(0)));
      EXPECT_EQ(ranged->BytesDownloaded(), 0u);
      // A page refused at the range leaves no part file and keeps the web-page failure for the
      // owner.
      EXPECT_EQ(ranged->Failure(), WebPageFailure());
    } else {
      EXPECT_EQ(ReadFile(PartPath(0)), c.body);
      EXPECT_FALSE(ranged->Failure().Known()) << ranged->Failure().text;
    }
  }
  // A range from the middle of the installer starts with any bytes.
  server_.SetFile("/Quorvel.exe", file_, "", "Content-Type: text/html\r\n");
  server_.ClearFaults("/Quorvel.exe");
  auto ranged = NewManager();
  ASSERT_TRUE(ranged->Initialize(kFileUrl));
  ranged->DownloadRange(PartPath(2), 50000, 99999);
  EXPECT_EQ(ReadFile(PartPath(2)), file_.substr(50000));
  EXPECT_TRUE(Logged("#####Range 50000- of download.quorvel.example:/Quorvel.exe is labelled as a web page "
                     "(text/html) but holds no markup: taken as the file's bytes"));
}

TEST_F(HttpManagerTest, RangeFailuresAreLoggedAndAZeroLengthBodyWritesNothing) {
  UseTestServerAsProxy();
  auto manager = NewManager();
  // No connection yet: SetByteRange fails and logs an empty host and path.
  EXPECT_FALSE(manager->SetByteRange(0, 9));
  EXPECT_TRUE(Logged("***SetByteRange Handle failed for: : "));
  // A range that ends before it starts, and a negative start, are both refused.
  EXPECT_FALSE(manager->SetByteRange(10, 9));
  EXPECT_FALSE(manager->SetByteRange(-1, 9));

  server_.SetFile("/empty", "");
  // Answered whole (a zero-length body) although the check asks for a range.
  HttpTestServer::Faults whole;
  whole.ignoreRange = true;
  server_.SetFaults("/empty", whole);
  ASSERT_TRUE(manager->Initialize("http://download.quorvel.example/empty"));
  ASSERT_TRUE(manager->CheckUrl(nullptr));
  {
    std::optional<platform::DataFile> file = platform::DataFile::Open(PartPath(0));
    ASSERT_TRUE(file);
    // ReadToFile writes the check's still-open answer. Its zero-length body leaves the part empty
    // and counts nothing.
    manager->ReadToFile(*file);
  }
  EXPECT_EQ(std::filesystem::file_size(PartPath(0)), 0u);
  EXPECT_EQ(manager->BytesDownloaded(), 0u);
}

TEST(ServerRootUrl, KeepsTheSchemeHostAndPortOfTheProductAddress) {
  struct Case { const char* url; std::optional<std::string> root; };
  // The root keeps the scheme, the host and any port, and drops the path and query; a URL with no
  // host, or with no scheme, gives none.
  for (const Case& c : {Case{"http://download.quorvel.example/Quorvel.exe", "http://download.quorvel.example/"},
                        Case{"https://dl.example:8443/a/b.exe?x=1", "https://dl.example:8443/"},
                        Case{"https://[::1]:8443/b.exe", "https://[::1]:8443/"},
                        Case{"https://dl.example", "https://dl.example/"},
                        Case{"http:///Quorvel.exe", std::nullopt}, Case{"Quorvel.exe", std::nullopt}}) {
    EXPECT_EQ(ServerRootUrl(c.url), c.root) << c.url;
  }
}

// A 429 with Retry-After to one segment's request holds every request of the client that shares
// its request budget, not only the next one of that segment.
TEST_F(HttpManagerTest, ARetryAfterHoldsTheRequestsOfEveryManagerOfTheClient) {
  UseTestServerAsProxy();
  HttpTestServer::Faults busy;
  busy.status = 429;
  busy.retryAfter = "2";
  // Only one request is answered 429; later ones get the file.
  busy.remaining = 1;
  server_.SetFaults("/Quorvel.exe", busy);
  auto budget = std::make_shared<CRequestBudget>();
  auto first = NewManager();
  auto second = NewManager();
  first->requestBudget = budget;
  second->requestBudget = budget;
  ASSERT_TRUE(first->Initialize(kFileUrl));
  ASSERT_TRUE(second->Initialize(kFileUrl));
  // The first manager's request meets the 429 and writes nothing. The shared budget then holds the
  // second manager's request for the 2 s that were asked.
  first->DownloadRange(PartPath(0), 0, 49999);
  EXPECT_EQ(first->RetryAfter(), std::chrono::seconds(2));
  EXPECT_EQ(FileSizeOrZero(PartPath(0)), 0u);
  second->DownloadRange(PartPath(1), 50000, 99999);
  EXPECT_EQ(ReadFile(PartPath(1)), file_.substr(50000));
  const auto log = server_.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GE(log[1].at - log[0].at, std::chrono::milliseconds(2000)) << "the other request went out during the wait";
}

TEST_F(HttpManagerTest, ProbeClearsTheStopAndAsksTheRootWithTheAcceptList) {
  UseTestServerAsProxy();
  server_.SetFile("/", "root page");
  // The probe is started with the stop raised and must clear it before asking.
  stopSignal = 1;
  EXPECT_TRUE(IsServerReachable(stopSignal, kFileUrl));
  EXPECT_EQ(stopSignal, 0);
  auto log = server_.Requests();
  ASSERT_EQ(log.size(), 1u);
  // The probe asks for the server's root, not for the file.
  EXPECT_EQ(log[0].target, "http://download.quorvel.example/");
  EXPECT_EQ(log[0].Header("Accept"), kAcceptHeader);
}

// Any answer of the server shows it is there, whatever its root holds; a gateway that could not reach
// it, or nothing listening at all, is no answer.
TEST_F(HttpManagerTest, ProbeCountsAnyAnswerOfTheServerAsReachable) {
  UseTestServerAsProxy();
  server_.SetFile("/", "root page");
  struct Case { int status; bool reachable; };
  // Only 502 and 504 count as no answer. Status 0 leaves the root's own 200.
  for (const Case& c : {Case{0, true}, Case{301, true}, Case{401, true}, Case{403, true}, Case{404, true},
                        Case{410, true}, Case{500, true}, Case{503, true}, Case{502, false}, Case{504, false}}) {
    HttpTestServer::Faults faults;
    faults.status = c.status;
    server_.SetFaults("/", faults);
    EXPECT_EQ(IsServerReachable(stopSignal, kFileUrl), c.reachable) << c.status;
  }
  server_.ClearFaults("/");
  server_.RemoveFile("/");
  EXPECT_TRUE(IsServerReachable(stopSignal, kFileUrl)) << "a root without a page (404)";

  // Nothing listens where the requests go.
  uint16_t closedPort = 0;
  {
    HttpTestServer gone;
    closedPort = gone.Port();
  }
  // Only the proxy server is rewritten; the enable flag set earlier stays on.
  SetProxy(std::nullopt, Value::String("127.0.0.1:" + std::to_string(closedPort)));
  EXPECT_FALSE(IsServerReachable(stopSignal, kFileUrl));
  // An address that cannot be cracked is never reachable.
  EXPECT_FALSE(IsServerReachable(stopSignal, "not an address"));
}

// An https product address is probed over https at its own host and port, never over plain HTTP.
TEST_F(HttpManagerTest, ProbeOfAnHttpsAddressAsksItsOwnHostOverHttps) {
  if (zeftest::NginxServer::Binary().empty()) GTEST_SKIP() << "nginx is not installed";
  zeftest::TempFolder certs("zef-probe-certs");
  std::string failure;
  std::optional<zeftest::TestCertificates> made = zeftest::MakeTestCertificates(certs.path(), "localhost", failure);
  if (!made) GTEST_SKIP() << failure;
  // The root holds no page: nginx answers 403 or 404.
  zeftest::TempFolder root("zef-probe-root");
  std::ofstream(root.path() + "Quorvel.exe", std::ios::binary) << "installer";
  zeftest::NginxServer nginx(root.path(), "localhost", zeftest::NginxTls{made->certificateFile, made->keyFile});
  ASSERT_TRUE(nginx.Running()) << nginx.Failure();
  // The test CA file lets the probe trust nginx's certificate; clearing it below leaves that
  // certificate untrusted.
  home_.Set("ZEF_TEST_CA_FILE", made->caFile);
  // Plain HTTP requests for any host would reach the test server.
  UseTestServerAsProxy();
  const std::string address = "https://localhost:" + std::to_string(nginx.Port()) + "/Quorvel.exe";
  EXPECT_TRUE(IsServerReachable(stopSignal, address));
  // nginx logs a GET of the root with a one-byte range, answered with a 40x status.
  EXPECT_TRUE(nginx.WaitForAccessLog("GET / HTTP/1.1|bytes=0-0|40", 10000)) << nginx.AccessLog();
  // The test server, which catches every plain HTTP request, sees nothing.
  EXPECT_TRUE(server_.Requests().empty()) << server_.Requests()[0].target;

  // A certificate that is not trusted is no answer.
  home_.Set("ZEF_TEST_CA_FILE", std::nullopt);
  EXPECT_FALSE(IsServerReachable(stopSignal, address));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpManagerTest, FourBorrowingSegmentsDownloadInParallelFromNginx) {
  zeftest::TempFolder root("zef-http-nginx");
  const std::string served = Pattern(1000003, 5);
  std::ofstream(root.path() + "Quorvel.exe", std::ios::binary) << served;
  zeftest::NginxServer nginx(root.path());
  ASSERT_TRUE(nginx.Running()) << nginx.Failure();
  // nginx serves both as the proxy and as the file's server.
  SetProxy(Value::Number(1), Value::String(nginx.ProxyText()));

  std::vector<std::unique_ptr<CWinHttpManager>> managers;
  managers.push_back(NewManager());
  ASSERT_TRUE(managers[0]->Initialize(kFileUrl));
  // The first manager's check must report the full size and an ETag from nginx.
  std::string length, tag;
  ASSERT_EQ(managers[0]->CheckedFileSize(length), static_cast<int32_t>(served.size()));
  ASSERT_TRUE(managers[0]->QueryHeader("ETag", tag));
  EXPECT_FALSE(tag.empty());
  for (int i = 1; i < 4; ++i) {
    managers.push_back(NewManager());
    // Segments 1 to 3 borrow the first manager's session and connection, so four requests share it
    // at once.
    managers[i]->BorrowHandles(managers[0]->session, managers[0]->connection);
    ASSERT_TRUE(managers[i]->Initialize(kFileUrl));
  }
  // 1000003 bytes split into quarters of 250000. The last segment takes bytes 750000..1000002,
  // which is 250003 bytes.
  const int32_t size = static_cast<int32_t>(served.size()), q = size / 4;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      int32_t from = q * i, to = i == 3 ? size - 1 : q * (i + 1) - 1;
      managers[i]->DownloadRange(PartPath(i), from, to);
    });
  }
  for (auto& w : workers) w.join();
  std::string joined;
  for (int i = 0; i < 4; ++i) {
    joined += ReadFile(PartPath(i));
    EXPECT_EQ(managers[i]->BytesDownloaded(), std::filesystem::file_size(PartPath(i)));
  }
  EXPECT_TRUE(joined == served) << "joined parts differ from the served file";
  // nginx logged the last segment's range, answered as a 206.
  EXPECT_TRUE(nginx.WaitForAccessLog("GET http://download.quorvel.example/Quorvel.exe HTTP/1.1|bytes=" +
                                         std::to_string(3 * q) + "-" + std::to_string(size - 1) + "|206",
                                     10000))
      << nginx.AccessLog();
}

}  // namespace
