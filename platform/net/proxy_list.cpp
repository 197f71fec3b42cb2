/*
 * Turns a proxy setting into the endpoint for plain-HTTP requests, and decides whether a host goes
 * direct under a bypass list or a no_proxy list. ParseProxyList splits the text, reads an optional
 * scheme before '=' and passes each rest to ParseEndpoint, which checks the host and reads the
 * port through ParsePort. Both direct-route checks lowercase the host and drop its port with
 * HostWithoutPort. BypassesProxy then matches '*' patterns through GlobMatch, while NoProxyMatches
 * compares whole names and the names above them.
 */
#include "platform/net/proxy_list.h"

#include <cctype>
#include <vector>

namespace platform::net {
namespace {

// Runs of separators give no empty entry: "a;;b;" gives "a" and "b".
std::vector<std::string_view> SplitEntries(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of(separators, i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

std::optional<uint16_t> ParsePort(std::string_view digits) {
  // At most five digits keeps the value below 100000, well inside uint32_t; 0 and anything above
  // 65535 are then refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<ProxyEndpoint> ParseEndpoint(std::string_view text) {
  if (Lower(text.substr(0, 7)) == "http://") text.remove_prefix(7);
  else if (text.find("://") != std::string_view::npos) return std::nullopt;
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  ProxyEndpoint endpoint;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    for (char c : text.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    endpoint.host = std::string(text.substr(0, close + 1));
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (char c : host)
      if (!IsNameChar(c)) return std::nullopt;
    endpoint.host = std::string(host);
    // The host ends at the first ':', so "host:80:81" leaves ":80:81" and ParsePort refuses
    // "80:81"; a '@' or ',' has already failed the name check.
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    std::optional<uint16_t> port = ParsePort(rest.substr(1));
    if (!port) return std::nullopt;
    endpoint.port = *port;
  }
  return endpoint;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // star holds the pattern index of the last '*' and mark the text index it has consumed up to. On
  // a mismatch the match restarts just past the star, which then takes one more character. For
  // "*.corp" against "files.corp", the star grows until t reaches the '.', and ".corp" matches to
  // the end.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view HostWithoutPort(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

}  // namespace

std::optional<ProxyList> ParseProxyList(std::string_view text) {
  // Only ';' and white space separate entries here; unlike the bypass list, a ',' stays inside an
  // entry.
  std::vector<std::string_view> entries = SplitEntries(text, "; \t\r\n");
  if (entries.empty()) return std::nullopt;
  std::optional<ProxyEndpoint> httpEntry, anyEntry;
  for (std::string_view entry : entries) {
    std::string scheme;
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos) {
      scheme = Lower(entry.substr(0, eq));
      entry.remove_prefix(eq + 1);
      if (scheme.empty()) return std::nullopt;
    }
    std::optional<ProxyEndpoint> endpoint = ParseEndpoint(entry);
    // Entries for ignored schemes are parsed too, so one malformed entry of any scheme refuses the
    // whole text.
    if (!endpoint) return std::nullopt;
    if (scheme == "http" && !httpEntry) httpEntry = std::move(endpoint);
    else if (scheme.empty() && !anyEntry) anyEntry = std::move(endpoint);
  }
  // An "http=" entry wins over an entry without a scheme, whichever comes first; with neither,
  // http stays empty and plain-HTTP requests go direct.
  return ProxyList{httpEntry ? std::move(httpEntry) : std::move(anyEntry)};
}

bool BypassesProxy(std::string_view bypassList, std::string_view host) {
  std::string name = Lower(HostWithoutPort(host));
  if (name.empty()) return false;
  for (std::string_view entry : SplitEntries(bypassList, ";, \t\r\n")) {
    std::string pattern = Lower(entry);
    if (pattern == "<local>") {
      if (name.find('.') == std::string::npos) return true;
    } else if (GlobMatch(pattern, name)) {
      return true;
    }
  }
  return false;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
  std::string name = Lower(HostWithoutPort(host));
  if (name.empty()) return false;
  for (std::string_view entry : SplitEntries(noProxy, ", \t\r\n")) {
    if (entry == "*") return true;
    std::string pattern = Lower(HostWithoutPort(entry));
    while (!pattern.empty() && pattern.front() == '.') pattern.erase(0, 1);
    if (pattern.empty()) continue;
    if (name == pattern) return true;
    // A suffix counts only at a label boundary: pattern "b.c" matches "a.b.c" because the
    // character before the suffix is '.', but it does not match "ab.c".
    if (name.size() > pattern.size() && name.ends_with(pattern) && name[name.size() - pattern.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace platform::net
