#include "platform/net/desktop_proxy.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>

namespace platform::net {

namespace {

struct StrvFree {
  void operator()(char** v) const { g_strfreev(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kDirect = "direct://";

}  // namespace

std::optional<std::string> DesktopProxyFor(const std::string& url, std::string* why) {
  if (why) why->clear();
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // owned by GIO for the process
  if (!resolver) return std::nullopt;
  GError* raw = nullptr;
  std::unique_ptr<char*, StrvFree> answer(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!answer) {
    if (why) *why = std::string("no answer: ") + (error ? error->message : "");
    return std::nullopt;
  }
  // The answer lists what to try in order; the first that plain HTTP can use counts.
  for (char** entry = answer.get(); *entry; ++entry) {
    std::string_view text = *entry;
    if (text == kDirect) return std::nullopt;
    if (text.substr(0, kHttpScheme.size()) != kHttpScheme) {
      if (why && why->empty()) *why = "not an HTTP proxy: " + std::string(text);
      continue;
    }
    text.remove_prefix(kHttpScheme.size());
    // Credentials in the answer stay out of the proxy text, which the log shows.
    const size_t at = text.rfind('@');
    if (at != std::string_view::npos) text.remove_prefix(at + 1);
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) continue;
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace platform::net
