/*
 * Checks the proxy-text parser and both direct-route lists against tables of inputs and expected
 * results. The last test goes through a session and checks that the environment's no_proxy list
 * applies only when the named proxy is the one the environment sets. That test changes environment
 * variables through ScopedTempHome and opens a new session for each lookup, so each expectation
 * sees the variables as they were set just before it.
 */
#include "platform/net/proxy_list.h"

#include <gtest/gtest.h>

#include "platform/net/session.h"
#include "tests/temp_home.h"

namespace platform::net {
namespace {

TEST(ProxyList, PicksTheEntryForPlainHttp) {
  struct Case {
    const char* text;
    const char* host;  // "" for direct
    uint16_t port;
  } cases[] = {
      {"proxy.corp:3128", "proxy.corp", 3128},
      {"http://proxy.corp:3128/", "proxy.corp", 3128},
      {"HTTP://proxy.corp", "proxy.corp", 80},
      {"https=secure:443;http=plain:8080", "plain", 8080},
      {"http=http://plain:8080; ftp=f:21", "plain", 8080},
      {"https=secure:443", "", 0},
      {"socks=s:1080 generic:81", "generic", 81},
      {"[::1]:3128", "[::1]", 3128},
      {"10.0.0.1:8", "10.0.0.1", 8},
  };
  for (const Case& c : cases) {
    std::optional<ProxyList> list = ParseProxyList(c.text);
    ASSERT_TRUE(list) << c.text;
    // An empty expected host means the text must parse but name no plain-HTTP proxy.
    if (*c.host == '\0') {
      EXPECT_FALSE(list->http) << c.text;
    } else {
      ASSERT_TRUE(list->http) << c.text;
      EXPECT_EQ(list->http->host, c.host) << c.text;
      EXPECT_EQ(list->http->port, c.port) << c.text;
    }
  }
}

TEST(ProxyList, RefusesMalformedText) {
  // Each text breaks a different rule: only separators, a port of 0, above 65535 or not all
  // digits, a '@' in the name, an empty scheme, a scheme other than http, an unclosed bracket, and
  // a second port.
  for (const char* text : {"", "  ;  ", "host:0", "host:65536", "host:12ab", "user@host:80", "=host:1",
                           "socks5://host:1080", "[::1", "host:80:81"}) {
    EXPECT_FALSE(ParseProxyList(text)) << text;
  }
}

TEST(ProxyList, LocalBypassSendsNamesWithoutADotDirect) {
  EXPECT_TRUE(BypassesProxy("<local>", "intranet"));
  EXPECT_TRUE(BypassesProxy("<local>", "localhost:8080"));
  EXPECT_FALSE(BypassesProxy("<local>", "download.quorvel.example"));
  // An IPv4 address contains dots, so "<local>" does not cover it.
  EXPECT_FALSE(BypassesProxy("<local>", "127.0.0.1"));
  EXPECT_FALSE(BypassesProxy("", "intranet"));
  EXPECT_TRUE(BypassesProxy("*.corp; <local>", "files.CORP:80"));
  // The pattern must cover the whole name, so "*.corp" needs a name that ends in ".corp".
  EXPECT_FALSE(BypassesProxy("*.corp", "corp.example"));
}

TEST(ProxyList, NoProxyEntriesMatchTheNameAndEverythingBelowIt) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  } cases[] = {
      {"quorvel.example", "download.quorvel.example", true},
      {".quorvel.example", "download.quorvel.example:80", true},
      {"quorvel.example", "quorvel.example", true},
      {"localhost, Download.Quorvel.Example:80", "download.quorvel.example", true},
      {"*", "anything.example", true},
      {"vel.example", "download.quorvel.example", false},
      {"download.quorvel.example.org", "download.quorvel.example", false},
      {"", "download.quorvel.example", false},
      {"*.quorvel.example", "download.quorvel.example", false},  // no wildcards inside a name
      {"127.0.0.1", "127.0.0.1:8080", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NoProxyMatches(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

TEST(ProxyList, TheEnvironmentsNoProxyAppliesOnlyToTheEnvironmentsProxy) {
  ScopedTempHome home;
  home.Set("http_proxy", "http://proxy.corp:3128/");
  home.Set("no_proxy", "localhost,.quorvel.example");
  // Each lookup opens a fresh session that names a proxy and bypasses "<local>". An empty result
  // means direct, and "no session" turns a failure to open into a visible mismatch.
  auto proxyFor = [](const std::string& proxyName, const std::string& host) {
    SessionOptions options;
    options.access = ProxyAccess::Named;
    options.proxyName = proxyName;
    options.bypassList = "<local>";
    SessionHandle session = OpenSession(options);
    return session ? session->ProxyFor(host) : std::string("no session");
  };
  // The named proxy equals the environment's http_proxy, so the environment's no_proxy applies and
  // the host is expected to go direct.
  EXPECT_EQ(proxyFor("proxy.corp:3128", "download.quorvel.example"), "");
  EXPECT_EQ(proxyFor("proxy.corp:3128", "other.example"), "http://proxy.corp:3128");
  // A proxy the user stored in the settings keeps its own rule.
  EXPECT_EQ(proxyFor("stored.corp:8080", "download.quorvel.example"), "http://stored.corp:8080");
  home.Set("no_proxy", std::nullopt);
  // With no_proxy unset, the upper-case NO_PROXY is expected to apply, and its entry is matched
  // case-insensitively.
  home.Set("NO_PROXY", "QUORVEL.EXAMPLE");
  EXPECT_EQ(proxyFor("proxy.corp:3128", "download.quorvel.example"), "");
  home.Set("NO_PROXY", std::nullopt);
  EXPECT_EQ(proxyFor("proxy.corp:3128", "download.quorvel.example"), "http://proxy.corp:3128");
}

}  // namespace
}  // namespace platform::net
