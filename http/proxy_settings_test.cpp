/*
 * Tests which registry values turn a proxy on, and which proxy texts are taken.
 */
#include "http/proxy_settings.h"

#include <gtest/gtest.h>

using platform::registry::Value;
using platform::registry::ValueType;

namespace {

TEST(ProxySettings, OnlyANonZeroNumberEnablesTheProxy) {
  EXPECT_TRUE(ProxyEnabled(Value::Number(1)));
  EXPECT_TRUE(ProxyEnabled(Value::Number(0xFFFFFFFFu)));
  EXPECT_FALSE(ProxyEnabled(std::nullopt));
  EXPECT_FALSE(ProxyEnabled(Value::Number(0)));
  EXPECT_FALSE(ProxyEnabled(Value::String("1")));
  EXPECT_FALSE(ProxyEnabled(Value::Binary({1, 0, 0, 0})));
  // The right type with eight bytes is still refused, so the type alone does not turn the proxy
  // on.
  EXPECT_FALSE(ProxyEnabled(Value{ValueType::Number, {1, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(ProxySettings, ProxyTextMustBeACompleteStringThatFits) {
  EXPECT_EQ(ProxyServerText(Value::String("proxy:8080")), "proxy:8080");
  EXPECT_EQ(ProxyServerText(Value::ExpandString("%PROXY%:80")), "%PROXY%:80") << "used as stored";
  // Empty bytes pass the terminator check, which looks at the last byte only when there is one.
  EXPECT_EQ(ProxyServerText(Value{ValueType::String, {}}), "") << "an empty value is a usable text";
  // 259 characters plus the terminator fill the capacity of 260 exactly.
  EXPECT_EQ(ProxyServerText(Value::String(std::string(259, 'p'))), std::string(259, 'p'));
  EXPECT_FALSE(ProxyServerText(Value::String(std::string(260, 'p')))) << "longer than the buffer";
  EXPECT_FALSE(ProxyServerText(Value{ValueType::String, {'a', 'b'}})) << "no terminating zero";
  EXPECT_FALSE(ProxyServerText(Value::Number(8080)));
  // A zero-terminated text of binary type is refused by its type alone.
  EXPECT_FALSE(ProxyServerText(Value::Binary({'a', 0})));
  EXPECT_FALSE(ProxyServerText(std::nullopt));
}

}  // namespace
