#pragma once

#include <optional>
#include <string>

#include "platform/registry/registry.h"

// The user's Internet settings that decide whether sessions go through a proxy.
inline constexpr const char* kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* kProxyEnableValue = "ProxyEnable";
inline constexpr const char* kProxyServerValue = "ProxyServer";
// Characters, terminator included, that the proxy text may take.
inline constexpr size_t kProxyServerCapacity = 260;

// True when "ProxyEnable" is a 32-bit number other than 0; a missing value, a string or any other
// type means no proxy.
bool ProxyEnabled(const std::optional<platform::registry::Value>& proxyEnable);

// The proxy text of "ProxyServer" when it can be used: a string or expandable string (not expanded),
// stored empty or with its terminating zero, that fits the capacity. None otherwise.
std::optional<std::string> ProxyServerText(const std::optional<platform::registry::Value>& proxyServer);
