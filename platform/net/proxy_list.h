#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

struct ProxyEndpoint {
  std::string host;  // a name, an IPv4 address, or an IPv6 address in brackets
  uint16_t port = 80;
};

// What a proxy text says about plain-HTTP requests.
struct ProxyList {
  std::optional<ProxyEndpoint> http;  // none: plain-HTTP requests go direct
};

// Parses the proxy text of the user's settings: entries separated by ';' or white space, each
// "[scheme=][http://]host[:port][/]". The "http=" entry wins; otherwise the first entry without a
// scheme. Entries for other schemes are ignored. None when the text is empty or an entry is malformed.
std::optional<ProxyList> ParseProxyList(std::string_view text);

// True when a request to `host` (a port suffix is ignored) goes direct under the bypass list: entries
// separated by ';', ',' or white space, "<local>" matching names without a dot, others matched
// case-insensitively with '*' as a wildcard.
bool BypassesProxy(std::string_view bypassList, std::string_view host);

// True when `host` (a port suffix is ignored) goes direct under a no_proxy list: entries separated by
// ',' or white space, "*" matching every host, any other entry (a leading '.' and a port dropped)
// matching that name and every name below it, case-insensitively.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

}  // namespace platform::net
