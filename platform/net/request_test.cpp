/*
 * Drives Request end to end against local HTTP test servers, a raw TCP peer and an external proxy
 * server. Each test opens a session through Direct, builds a GET with Get, then calls Send,
 * ReceiveResponse and the body queries in that order, and checks status, headers, body bytes and
 * LastError against what the server logged. Server faults such as chunking, no length, throttling,
 * stalls and drops make the peer misbehave on purpose, and session options shrink the caps, batch
 * waits and time-outs so that each limit shows within seconds.
 */
#include "platform/net/request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "tests/http_test_server.h"
#include "tests/nginx_server.h"
#include "tests/temp_folder.h"
#include "tests/wait_until.h"

namespace platform::net {
namespace {

using zeftest::HttpTestServer;

// Builds deterministic body bytes so any byte can be checked by its offset. With i*7 alone the
// pattern repeats every 26 bytes, so a body shifted by 26 would still match; the i/251 term moves
// the cycle every 251 bytes. For example, i=0 gives 'a', i=1 gives 'h', and i=251 gives
// (1757+1)%26 = 16, which is 'q'.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Every test session carries this user agent, so the first test can find it in the server's
// request log.
SessionHandle Direct(SessionOptions options = {}) {
  options.userAgent = "zef-test-agent/1.0";
  return OpenSession(options);
}

// Reads the whole body through QueryDataAvailable and Read, checking each chunk against the cap;
// `onChunk`, when given, hears of each chunk as it is reported.
std::optional<std::string> ReadBody(Request& request, size_t cap = kDefaultAvailableCap,
                                    const std::function<void()>& onChunk = {}) {
  // Read may copy fewer bytes than QueryDataAvailable reported, so only the first *n bytes of each
  // chunk are appended. A failure of either call yields none rather than a partial body.
  std::string body;
  for (;;) {
    std::optional<size_t> available = request.QueryDataAvailable();
    if (!available) return std::nullopt;
    if (*available == 0) return body;
    if (onChunk) onChunk();
    EXPECT_LE(*available, cap);
    std::string chunk(*available, '\0');
    std::optional<size_t> n = request.Read(chunk.data(), chunk.size());
    if (!n) return std::nullopt;
    body.append(chunk, 0, *n);
  }
}

RequestHandle Get(const SessionHandle& session, const std::string& host, uint16_t port, const std::string& path,
                  const std::vector<std::string>& accept = {}) {
  // A failed OpenRequest is recorded as a test failure but still returned, so the caller decides
  // whether to go on.
  RequestHandle request = OpenRequest(Connect(session, host, port), path, accept);
  EXPECT_TRUE(request);
  return request;
}

TEST(NetRequest, GetSendsAgentAndAcceptListAndReadsTheBody) {
  HttpTestServer server;
  std::string file = Pattern(100000);
  server.SetFile("/f.bin", file, "\"tag-1\"");
  SessionHandle session = Direct();
  RequestHandle request = Get(session, "127.0.0.1", server.Port(), "/f.bin", {"image/gif", "*/*"});
  ASSERT_TRUE(request->Send());
  ASSERT_TRUE(request->ReceiveResponse());
  EXPECT_EQ(request->StatusCode(), 200u);
  EXPECT_EQ(request->Header("etag"), "\"tag-1\"");
  EXPECT_EQ(request->Header("Content-Length"), "100000");
  EXPECT_FALSE(request->Header("X-Missing"));
  EXPECT_EQ(ReadBody(*request), file);
  EXPECT_EQ(request->QueryDataAvailable(), 0u);
  // Releasing the first request frees its connection for reuse, so the second request can find it
  // idle and the server counts one connection.
  request.reset();

  // Opened with no accept types, so the log's second entry must carry no Accept header at all.
  RequestHandle bare = Get(session, "127.0.0.1", server.Port(), "/f.bin");
  ASSERT_TRUE(bare->Send() && bare->ReceiveResponse());
  ASSERT_TRUE(ReadBody(*bare));

  auto log = server.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/f.bin");
  EXPECT_EQ(log[0].Header("User-Agent"), "zef-test-agent/1.0");
  EXPECT_EQ(log[0].Header("Accept"), "image/gif, */*");
  EXPECT_FALSE(log[1].Header("Accept"));
  EXPECT_EQ(server.ConnectionCount(), 1u) << "the idle connection is reused";
}

TEST(NetRequest, AddedRangeHeaderGoesOutAsWrittenAndStrayLinesAreRefused) {
  HttpTestServer server;
  std::string file = Pattern(1000);
  server.SetFile("/f", file);
  RequestHandle request = Get(Direct(), "127.0.0.1", server.Port(), "/f");
  // The first line lacks the colon and the second splits on a bare LF, so both are refused with
  // InvalidArgument. The log check below shows that nothing of them went out.
  EXPECT_FALSE(request->AddHeaders("Range bytes=1-2"));
  EXPECT_FALSE(request->AddHeaders("X: a\nInjected: b"));
  EXPECT_EQ(request->LastError(), Error::InvalidArgument);
  ASSERT_TRUE(request->AddHeaders("Range: bytes=10-19"));
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  // bytes=10-19 is inclusive, so ten bytes come back with 206 and the full size 1000 in
  // Content-Range.
  EXPECT_EQ(request->StatusCode(), 206u);
  EXPECT_EQ(request->Header("Content-Range"), "bytes 10-19/1000");
  EXPECT_EQ(ReadBody(*request), file.substr(10, 10));
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Header("Range"), "bytes=10-19");
  EXPECT_FALSE(log[0].Header("Injected"));
}

TEST(NetRequest, ChunkedAndCloseDelimitedBodiesAreReadWhole) {
  HttpTestServer server;
  // At 300000 bytes the body is larger than the default cap of 256 KiB, so each kind is read in
  // more than one chunk.
  std::string file = Pattern(300000);
  server.SetFile("/chunked", file);
  server.SetFile("/close", file);
  HttpTestServer::Faults chunked;
  chunked.chunked = true;
  server.SetFaults("/chunked", chunked);
  HttpTestServer::Faults close;
  close.omitContentLength = true;
  server.SetFaults("/close", close);
  SessionHandle session = Direct();
  for (const char* path : {"/chunked", "/close"}) {
    RequestHandle request = Get(session, "127.0.0.1", server.Port(), path);
    ASSERT_TRUE(request->Send() && request->ReceiveResponse()) << path;
    EXPECT_EQ(ReadBody(*request), file) << path;
  }
}

TEST(NetRequest, RedirectsAreFollowedAndAnUnfollowableThreeHundredIsFinal) {
  HttpTestServer server;
  server.SetFile("/target", "final body");
  server.AddRedirect("/start", "/middle", 301);
  // The second hop uses an absolute URL and the first a relative one; three logged requests prove
  // that each hop was fetched.
  server.AddRedirect("/middle", server.Origin() + "/target", 302);
  SessionHandle session = Direct();
  RequestHandle request = Get(session, "127.0.0.1", server.Port(), "/start");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  EXPECT_EQ(request->StatusCode(), 200u);
  EXPECT_EQ(ReadBody(*request), "final body");
  EXPECT_EQ(server.Requests().size(), 3u);

  HttpTestServer::Faults notModified;
  notModified.status = 304;
  // A 304 has no Location to follow, so it stays the final status rather than failing.
  server.SetFaults("/nm", notModified);
  RequestHandle final3xx = Get(session, "127.0.0.1", server.Port(), "/nm");
  ASSERT_TRUE(final3xx->Send() && final3xx->ReceiveResponse());
  EXPECT_EQ(final3xx->StatusCode(), 304u);

  server.AddRedirect("/loop", "/loop", 302);
  RequestHandle loop = Get(session, "127.0.0.1", server.Port(), "/loop");
  // /loop redirects to itself until the redirect limit ends it; either Send or ReceiveResponse may
  // be the call that fails.
  EXPECT_FALSE(loop->Send() && loop->ReceiveResponse());
  EXPECT_EQ(loop->LastError(), Error::TooManyRedirects);
}

TEST(NetRequest, NamedProxyCarriesPortEightyRequestsAndLocalNamesGoDirect) {
  HttpTestServer proxy, origin;
  proxy.SetFile("/Quorvel.exe", "via proxy", "\"p\"");
  origin.SetFile("/direct", "direct body");
  SessionOptions options;
  options.access = ProxyAccess::Named;
  // A per-scheme proxy list: the https entry points at port 1, and ProxyFor uses only the http
  // entry, so reaching the body proves the http one was chosen.
  options.proxyName = "https=127.0.0.1:1;http=http://" + proxy.ProxyText();
  options.bypassList = "<local>";
  SessionHandle session = Direct(options);
  ASSERT_TRUE(session);

  RequestHandle viaProxy = Get(session, "download.quorvel.example", 80, "/Quorvel.exe");
  ASSERT_TRUE(viaProxy->Send() && viaProxy->ReceiveResponse());
  EXPECT_EQ(ReadBody(*viaProxy), "via proxy");
  auto log = proxy.Requests();
  ASSERT_EQ(log.size(), 1u);
  // Through a proxy the request line carries the whole URL, so the proxy sees the absolute form
  // with the original host.
  EXPECT_TRUE(log[0].absoluteForm);
  EXPECT_EQ(log[0].host, "download.quorvel.example");
  EXPECT_EQ(log[0].path, "/Quorvel.exe");

  // "<local>" in the bypass list sends this host straight to the origin; the proxy's log stays at
  // one request.
  RequestHandle bypass = Get(session, "localhost", origin.Port(), "/direct");
  ASSERT_TRUE(bypass->Send() && bypass->ReceiveResponse());
  EXPECT_EQ(ReadBody(*bypass), "direct body");
  EXPECT_EQ(proxy.Requests().size(), 1u);
  ASSERT_EQ(origin.Requests().size(), 1u);
  EXPECT_FALSE(origin.Requests()[0].absoluteForm);

  SessionOptions bad = options;
  // ParseProxyList refuses this text, so OpenSession returns none and reports InvalidArgument.
  bad.proxyName = "user@proxy:80";
  Error error = Error::None;
  EXPECT_FALSE(OpenSession(bad, &error));
  EXPECT_EQ(error, Error::InvalidArgument);
}

TEST(NetRequest, ConcurrentRequestsShareOneSessionAndConnection) {
  HttpTestServer server;
  std::string file = Pattern(200000);
  server.SetFile("/f", file);
  SessionHandle session = Direct();
  // One Connection shared by four threads; each request is still used by its own thread only.
  ConnectionHandle connection = Connect(session, "127.0.0.1", server.Port());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        RequestHandle request = OpenRequest(connection, "/f", {});
        // Each of the 12 requests asks for a different 50000-byte window; for example, t=2, i=1
        // asks for bytes 2001-52000.
        int from = t * 1000 + i;
        request->AddHeaders("Range: bytes=" + std::to_string(from) + "-" + std::to_string(from + 49999));
        if (request->Send() && request->ReceiveResponse() && ReadBody(*request) == file.substr(from, 50000)) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 12);
  // Three requests in turn per thread reuse idle connections, so the count stays near the number
  // of threads.
  EXPECT_LE(server.ConnectionCount(), 4u + 4u);
}

TEST(NetRequest, BytesAvailableNeverExceedTheCap) {
  HttpTestServer server;
  std::string file = Pattern(200000);
  server.SetFile("/f", file);
  SessionOptions options;
  // Every chunk ReadBody sees is checked against this cap instead of the default.
  options.availableCap = 1000;
  RequestHandle request = Get(Direct(options), "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  EXPECT_EQ(ReadBody(*request, 1000), file);
}

// A rate-limited peer sends small pieces; the reader gets them in batches at least batchWait apart
// (the batch it would fill is far larger than the peer sends in that time), and the last as soon as
// the body ends.
TEST(NetRequest, TricklingBodyIsHandedOverInBatches) {
  HttpTestServer server;
  const std::string file = Pattern(40000);
  server.SetFile("/f", file);
  HttpTestServer::Faults slow;
  // 40000 bytes at 100000 bytes per second take about 0.4 s. In each 30 ms wait the peer sends
  // about 3000 bytes, far below the cap, so every batch is held for the whole batchWait.
  slow.bytesPerSecond = 100000;
  server.SetFaults("/f", slow);
  SessionOptions options;
  options.batchWait = std::chrono::milliseconds(30);
  RequestHandle request = Get(Direct(options), "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  std::vector<std::chrono::steady_clock::time_point> handedOver;
  EXPECT_EQ(ReadBody(*request, kDefaultAvailableCap, [&] { handedOver.push_back(std::chrono::steady_clock::now()); }),
            file)
      << ErrorName(request->LastError());
  ASSERT_GE(handedOver.size(), 3u) << "0.4 s of body";
  // The last gap is left out because the final batch is handed over as soon as the body ends, not
  // after batchWait.
  for (size_t i = 1; i + 1 < handedOver.size(); ++i)
    EXPECT_GE(handedOver[i] - handedOver[i - 1], options.batchWait) << "hand-over " << i << " of " << handedOver.size();
}

// A look at a body's first bytes waits for as many as asked (the first piece here is shorter),
// takes none of them, and shows what there is of a body shorter than that; a body cut off before
// the count is a failure.
TEST(NetRequest, PeekedBytesWaitForTheCountAndAreReadAgain) {
  HttpTestServer server;
  const std::string file = Pattern(100000);
  server.SetFile("/f", file);
  server.SetFile("/short", "abc");
  HttpTestServer::Faults stall;
  // The server sends 3 bytes and then stops, so a look for 16 bytes must keep waiting.
  stall.stallAfterBytes = 3;
  server.SetFaults("/f", stall);
  SessionHandle session = Direct();
  RequestHandle request = Get(session, "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  std::atomic<bool> peeked{false};
  std::optional<std::string> seen;
  std::thread peeker([&] {
    // Run on another thread because PeekBody blocks until 16 bytes are ready or the body ends.
    if (std::optional<std::string_view> first = request->PeekBody(16)) seen = std::string(*first);
    peeked = true;
  });
  ASSERT_TRUE(server.WaitForBodyBytesSent(3, 30000));
  // Long enough for the three bytes to reach the client and a look that took them to end.
  EXPECT_FALSE(zeftest::WaitUntil([&] { return peeked.load(); }, std::chrono::milliseconds(500)));
  // Once the stall is lifted more bytes arrive, the look returns with at least 16, and ReadBody
  // then reads the whole file from byte 0, peeked bytes included.
  server.ReleaseStalls();
  peeker.join();
  ASSERT_TRUE(seen) << ErrorName(request->LastError());
  EXPECT_GE(seen->size(), 16u);
  EXPECT_EQ(*seen, file.substr(0, seen->size()));
  EXPECT_EQ(ReadBody(*request), file);

  RequestHandle shorter = Get(session, "127.0.0.1", server.Port(), "/short");
  ASSERT_TRUE(shorter->Send() && shorter->ReceiveResponse());
  // The body ends after 3 bytes, so the look returns what there is instead of failing.
  EXPECT_EQ(shorter->PeekBody(16), "abc");
  EXPECT_EQ(ReadBody(*shorter), "abc");

  HttpTestServer::Faults drop;
  drop.dropAfterBytes = 3;
  // The same path now drops the connection after 3 bytes. A body cut off before the count is a
  // failure with ConnectionLost, not a short view.
  server.SetFaults("/f", drop);
  RequestHandle cut = Get(session, "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(cut->Send() && cut->ReceiveResponse());
  EXPECT_FALSE(cut->PeekBody(16));
  EXPECT_EQ(cut->LastError(), Error::ConnectionLost);
}

TEST(NetRequest, DroppedConnectionFailsAfterTheBytesThatArrived) {
  HttpTestServer server;
  server.SetFile("/f", Pattern(100000));
  HttpTestServer::Faults drop;
  drop.dropAfterBytes = 30000;
  server.SetFaults("/f", drop);
  RequestHandle request = Get(Direct(), "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  size_t total = 0;
  std::optional<size_t> available;
  char buffer[65536];
  // The bytes before the drop all come through, then QueryDataAvailable fails instead of reporting
  // 0, so the reader can tell a cut body from a whole one.
  while ((available = request->QueryDataAvailable()) && *available > 0) {
    std::optional<size_t> n = request->Read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    total += *n;
  }
  EXPECT_FALSE(available);
  EXPECT_EQ(request->LastError(), Error::ConnectionLost);
  EXPECT_EQ(total, 30000u);
}

TEST(NetRequest, AbortEndsAStalledReadPromptly) {
  HttpTestServer server;
  server.SetFile("/f", Pattern(100000));
  HttpTestServer::Faults stall;
  stall.stallAfterBytes = 1000;
  server.SetFaults("/f", stall);
  std::atomic<bool> abort{false};
  SessionOptions options;
  options.abort = [&abort] { return abort.load(); };
  RequestHandle request = Get(Direct(options), "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  char buffer[4096];
  size_t total = 0;
  // Takes the 1000 bytes sent before the stall, so the next query has nothing left to wait on but
  // the stall.
  while (total < 1000) {
    std::optional<size_t> n = request->Read(buffer, sizeof buffer);
    ASSERT_TRUE(n && *n > 0);
    total += *n;
  }
  std::thread raiser([&] {
    // The abort is raised after the wait has begun; the predicate is polled at least every 100 ms,
    // so the wait should end soon after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort = true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(request->QueryDataAvailable());
  auto waited = std::chrono::steady_clock::now() - start;
  raiser.join();
  EXPECT_EQ(request->LastError(), Error::Aborted);
  // Far below the 30 s receive time-out: the abort, not a time-out, ended the wait.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

// A peer that sends a byte every half second is never silent for the receive time-out; the
// low-speed limit ends it. A peer just above the limit is left alone.
TEST(NetRequest, TricklingBodyEndsUnderTheLowSpeedLimit) {
  HttpTestServer server;
  server.SetFile("/trickle", Pattern(100000));
  HttpTestServer::Faults trickle;
  // 2 bytes per second is a byte every half second, well inside the 5000 ms receive time-out, and
  // about 4 bytes per 2000 ms window, far below 1024.
  trickle.bytesPerSecond = 2;
  server.SetFaults("/trickle", trickle);
  const std::string steadyFile = Pattern(10000);
  server.SetFile("/steady", steadyFile);
  HttpTestServer::Faults steady;
  // 2500 bytes per second brings about 5000 bytes per 2000 ms window, above the 1024 limit; the
  // 10000-byte body takes about 4 s.
  steady.bytesPerSecond = 2500;
  server.SetFaults("/steady", steady);

  SessionOptions options;
  options.timeouts.receiveMs = 5000;
  options.timeouts.lowSpeedBytes = 1024;
  // A window long enough that a server thread starved for a while on a loaded machine still
  // brings the steady body above the limit.
  options.timeouts.lowSpeedWindowMs = 2000;
  SessionHandle session = Direct(options);

  RequestHandle slow = Get(session, "127.0.0.1", server.Port(), "/trickle");
  ASSERT_TRUE(slow->Send() && slow->ReceiveResponse());
  const auto start = std::chrono::steady_clock::now();
  std::optional<size_t> received;
  std::string body;
  for (;;) {
    received = slow->QueryDataAvailable();
    // The 30 s bound stops the loop if the low-speed limit never ends the trickle.
    if (!received || *received == 0 || std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) break;
    std::string chunk(*received, '\0');
    slow->Read(chunk.data(), chunk.size());
    body += chunk;
  }
  EXPECT_FALSE(received);
  EXPECT_EQ(slow->LastError(), Error::TooSlow);
  // The limit can only fire once a whole window has passed without 1024 bytes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_LT(body.size(), 1024u);

  RequestHandle fine = Get(session, "127.0.0.1", server.Port(), "/steady");
  ASSERT_TRUE(fine->Send() && fine->ReceiveResponse());
  EXPECT_EQ(ReadBody(*fine), steadyFile) << ErrorName(fine->LastError());
}

// A peer that trickles the head of its answer a line at a time is never silent for long, yet the
// answer never comes: the head is held to the low-speed window like a body.
TEST(NetRequest, AHeadTrickledForeverEndsUnderTheLowSpeedLimit) {
  std::optional<TcpListener> listener = TcpListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  std::atomic<bool> done{false};
  std::thread peer([&] {
    std::optional<TcpStream> stream = listener->Accept(30000);
    if (!stream) return;
    char buffer[4096];
    stream->Read(buffer, sizeof buffer, 5000);
    // After the status line the peer sends a short header line every 100 ms, so the head never
    // ends and the peer is never silent.
    if (stream->Write("HTTP/1.1 200 OK\r\n", 1000).status != IoStatus::Ok) return;
    while (!done.load() && stream->Write("X-Pad: a\r\n", 1000).status == IoStatus::Ok)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  SessionOptions options;
  options.timeouts.receiveMs = 5000;
  options.timeouts.lowSpeedBytes = 1024;
  options.timeouts.lowSpeedWindowMs = 2000;
  const auto start = std::chrono::steady_clock::now();
  // Bounds the test where nothing else would end the wait.
  options.abort = [start] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(30); };
  SessionHandle session = Direct(options);
  RequestHandle request = Get(session, "127.0.0.1", listener->Port(), "/f");
  ASSERT_TRUE(request->Send());
  EXPECT_FALSE(request->ReceiveResponse());
  EXPECT_EQ(request->LastError(), Error::TooSlow) << ErrorName(request->LastError());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  done = true;
  // Closing the request makes the peer's next write fail, and with done set its loop ends, so join
  // returns.
  request.reset();
  peer.join();
}

TEST(NetRequest, SilentPeerTimesOutAndUnreachableHostsFail) {
  HttpTestServer server;
  server.SetFile("/f", Pattern(10000));
  HttpTestServer::Faults stall;
  // Zero bytes of body: the head arrives and then the peer falls silent.
  stall.stallAfterBytes = 0;
  server.SetFaults("/f", stall);
  SessionOptions options;
  // The silence under test is the body's. The answer's head may be slow to come on a loaded machine:
  // its wait (the longer of the two) stays generous.
  options.timeouts.receiveMs = 300;
  options.timeouts.sendMs = 30000;
  SessionHandle session = Direct(options);
  RequestHandle request = Get(session, "127.0.0.1", server.Port(), "/f");
  ASSERT_TRUE(request->Send() && request->ReceiveResponse());
  EXPECT_FALSE(request->QueryDataAvailable());
  EXPECT_EQ(request->LastError(), Error::Timeout);

  uint16_t closedPort = 0;
  {
    // A free port is taken and then closed when the listener leaves scope, so connecting to it is
    // refused.
    auto listener = TcpListener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    closedPort = listener->Port();
  }
  RequestHandle refused = Get(session, "127.0.0.1", closedPort, "/f");
  EXPECT_FALSE(refused->Send());
  EXPECT_EQ(refused->LastError(), Error::CannotConnect);

  // A host text with a port inside it is not a resolvable name, so Send fails before any
  // connection.
  RequestHandle badHost = Get(session, "127.0.0.1:" + std::to_string(server.Port()), 80, "/f");
  EXPECT_FALSE(badHost->Send());
  EXPECT_EQ(badHost->LastError(), Error::NameNotResolved);
  // After a failed Send the request has no response to read from, so the query is refused as
  // WrongState.
  EXPECT_FALSE(badHost->QueryDataAvailable());
  EXPECT_EQ(badHost->LastError(), Error::WrongState);
}

}  // namespace
}  // namespace platform::net

namespace platform::net {
namespace {

TEST(NetRequest, NginxAsProxyServesRangesOfPortEightyAddresses) {
  zeftest::TempFolder root("zef-net-nginx");
  std::string file = Pattern(500000);
  // 500000 bytes written for the proxy server to serve from its root folder.
  std::ofstream(root.path() + "Quorvel.exe", std::ios::binary) << file;
  {
    zeftest::NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.Running()) << nginx.Failure();
    SessionOptions options;
    options.access = ProxyAccess::Named;
    options.proxyName = nginx.ProxyText();
    options.bypassList = "<local>";
    RequestHandle request = Get(Direct(options), "download.quorvel.example", 80, "/Quorvel.exe");
    // bytes=1000-299999 is inclusive: 299000 bytes, matching the substring checked below.
    ASSERT_TRUE(request->AddHeaders("Range: bytes=1000-299999"));
    ASSERT_TRUE(request->Send() && request->ReceiveResponse());
    EXPECT_EQ(request->StatusCode(), 206u);
    EXPECT_EQ(request->Header("Content-Range"), "bytes 1000-299999/500000");
    EXPECT_TRUE(request->Header("ETag"));
    EXPECT_EQ(ReadBody(*request), file.substr(1000, 299000));
    // The access log line shows the absolute-form request line, the Range value and the 206
    // status, so the request went through the proxy as sent.
    EXPECT_TRUE(nginx.WaitForAccessLog(
        "GET http://download.quorvel.example/Quorvel.exe HTTP/1.1|bytes=1000-299999|206", 10000))
        << nginx.AccessLog();
  }
}

}  // namespace
}  // namespace platform::net
