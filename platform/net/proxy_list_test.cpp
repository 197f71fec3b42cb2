#include "platform/net/proxy_list.h"

#include <gtest/gtest.h>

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
  for (const char* text : {"", "  ;  ", "host:0", "host:65536", "host:12ab", "user@host:80", "=host:1",
                           "socks5://host:1080", "[::1", "host:80:81"}) {
    EXPECT_FALSE(ParseProxyList(text)) << text;
  }
}

TEST(ProxyList, LocalBypassSendsNamesWithoutADotDirect) {
  EXPECT_TRUE(BypassesProxy("<local>", "intranet"));
  EXPECT_TRUE(BypassesProxy("<local>", "localhost:8080"));
  EXPECT_FALSE(BypassesProxy("<local>", "download.quorvel.example"));
  EXPECT_FALSE(BypassesProxy("<local>", "127.0.0.1"));
  EXPECT_FALSE(BypassesProxy("", "intranet"));
  EXPECT_TRUE(BypassesProxy("*.corp; <local>", "files.CORP:80"));
  EXPECT_FALSE(BypassesProxy("*.corp", "corp.example"));
}

}  // namespace
}  // namespace platform::net
