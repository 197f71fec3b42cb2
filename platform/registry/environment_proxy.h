#pragma once

#include <optional>
#include <string>

namespace platform {

// The proxy that http_proxy (or HTTP_PROXY) names, written the way the user's settings name one:
// "http://user@host:8080/" gives "user@host:8080". None when neither variable names one.
std::optional<std::string> EnvironmentProxyServer();

// The hosts that no_proxy (or NO_PROXY) sends direct, as the variable holds them; empty when unset.
std::string EnvironmentNoProxy();

}  // namespace platform
