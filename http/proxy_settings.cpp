/*
 * Checks the two registry values that decide proxy use, and accepts each one only when its type
 * and stored form can be used.
 */
#include "http/proxy_settings.h"

#include "support/text_limits.h"

using platform::registry::Value;
using platform::registry::ValueType;

bool ProxyEnabled(const std::optional<Value>& proxyEnable) {
  // A Number whose AsNumber yields none, such as the tests' eight-byte one, counts as disabled.
  if (!proxyEnable || proxyEnable->type != ValueType::Number) return false;
  std::optional<uint32_t> number = proxyEnable->AsNumber();
  return number && *number != 0;
}

std::optional<std::string> ProxyServerText(const std::optional<Value>& proxyServer) {
  if (!proxyServer) return std::nullopt;
  if (proxyServer->type != ValueType::String && proxyServer->type != ValueType::ExpandString) return std::nullopt;
  // A stored text without its terminator may have been cut short; only complete texts are used.
  if (!proxyServer->bytes.empty() && proxyServer->bytes.back() != 0) return std::nullopt;
  std::optional<std::string> text = proxyServer->AsString();
  // The capacity counts the terminator, so 259 characters fit and 260 do not.
  if (!text || !FitsCapacity(*text, kProxyServerCapacity)) return std::nullopt;
  return text;
}
