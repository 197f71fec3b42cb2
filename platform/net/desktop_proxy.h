#pragma once

#include <optional>
#include <string>

namespace platform::net {

// The HTTP proxy the desktop's settings choose for `url` ("host:port"), as GIO's proxy resolver
// answers: GNOME's settings, other desktops' and PAC files through libproxy, or the proxy variables
// of the environment. None when the answer is to go direct, or names no proxy that plain HTTP can
// use (SOCKS, say); `why` then says which answer was set aside, when one was.
std::optional<std::string> DesktopProxyFor(const std::string& url, std::string* why = nullptr);

}  // namespace platform::net
