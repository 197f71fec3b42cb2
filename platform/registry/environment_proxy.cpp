/*
 * Reads proxy settings from environment variables, trying the lowercase name before the uppercase
 * one.
 */
#include "platform/registry/environment_proxy.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

const char* EitherCase(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  // An empty lowercase value counts as unset, so the uppercase variable still applies.
  if (!value || !*value) value = std::getenv(upper);
  return value;
}

}  // namespace

std::optional<std::string> EnvironmentProxyServer() {
  const char* proxy = EitherCase("http_proxy", "HTTP_PROXY");
  if (!proxy) return std::nullopt;
  std::string_view server = proxy;
  size_t scheme = server.find("://");
  if (scheme != std::string_view::npos) server.remove_prefix(scheme + 3);
  size_t path = server.find('/');
  if (path != std::string_view::npos) server = server.substr(0, path);
  if (server.empty()) return std::nullopt;
  return std::string(server);
}

std::string EnvironmentNoProxy() {
  const char* hosts = EitherCase("no_proxy", "NO_PROXY");
  return hosts ? hosts : "";
}

}  // namespace platform
