/*
 * Probes whether a product's server answers at all. ServerRootUrl cuts the address down to its
 * scheme and authority. IsServerReachable then sends one check request for that root through a
 * CWinHttpManager, so the proxy choice and the one-byte range request are those of a download.
 */
#include "http/server_probe.h"

#include "http/win_http_manager.h"

namespace {

constexpr uint32_t kBadGateway = 502;
constexpr uint32_t kGatewayTimeout = 504;

}  // namespace

std::optional<std::string> ServerRootUrl(std::string_view productUrl) {
  const size_t schemeEnd = productUrl.find("://");
  // A schemeEnd of 0 means no scheme, as in "://host".
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = productUrl.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = productUrl.size();
  if (authorityEnd == authorityStart) return std::nullopt;
  return std::string(productUrl.substr(0, authorityEnd)) + "/";
}

bool IsServerReachable(std::atomic<int32_t>& stopSignal, std::string_view productUrl) {
  HttpManagerSettings settings;
  settings.stopRequested = [&stopSignal] { return stopSignal.load(std::memory_order_relaxed) != 0; };
  CWinHttpManager manager(settings);
  // Cleared only after the manager is built; the predicate reads the atomic on every call, so a
  // later raise still stops the probe.
  stopSignal = 0;
  const std::optional<std::string> root = ServerRootUrl(productUrl);
  bool reachable = false;
  if (root && manager.Initialize(*root)) {
    // A status outside 100-399 fails the check but is an answer all the same.
    manager.CheckUrl(nullptr);
    // Without a request or a status nothing answered, which counts as unreachable.
    const std::optional<uint32_t> status = manager.request ? manager.request->StatusCode() : std::nullopt;
    reachable = status && *status != kBadGateway && *status != kGatewayTimeout;
  }
  manager.CloseHandles();
  return reachable;
}
