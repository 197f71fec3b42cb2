/*
 * Writes one value of each kind under SOFTWARE\T in the LocalMachine store of a temporary home,
 * then reads each back through CRegistry::Get. Each read checks both the result and that the stale
 * text left in the output is replaced.
 */
#include "support/registry.h"

#include <gtest/gtest.h>

#include "tests/temp_home.h"

namespace reg = platform::registry;

namespace {

TEST(CRegistryGet, AcceptsOnlyStringsWithData) {
  ScopedTempHome home;
  // Only string types with at least one byte succeed. An empty string still stores its terminator,
  // data without a terminator is read whole, and an inner zero ends the text.
  struct Case {
    const char* name;
    reg::Value stored;
    bool ok;
    const char* text;
  } cases[] = {
      {"Plain", reg::Value::String("/opt/Tarnvale/"), true, "/opt/Tarnvale/"},
      {"EmptyWithTerminator", reg::Value::String(""), true, ""},
      {"NoData", reg::Value{reg::ValueType::String, {}}, false, ""},
      {"NoDataExpandable", reg::Value{reg::ValueType::ExpandString, {}}, false, ""},
      {"Number", reg::Value::Number(1), false, ""},
      {"Bytes", reg::Value::Binary({'a', 0}), false, ""},
      {"Expandable", reg::Value::ExpandString("%HOME%/x"), true, "%HOME%/x"},
      {"NoTerminator", reg::Value{reg::ValueType::String, {'a', 'b'}}, true, "ab"},
      {"InnerZero", reg::Value{reg::ValueType::String, {'a', 0, 'b', 0}}, true, "a"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(reg::Write(reg::Root::LocalMachine, "SOFTWARE\\T", c.name, c.stored), reg::WriteResult::Written);
  }
  CRegistry registry;
  for (const Case& c : cases) {
    std::string text = "left over";
    EXPECT_EQ(registry.Get("SOFTWARE\\T", c.name, text, reg::Root::LocalMachine), c.ok) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  std::string text = "left over";
  EXPECT_FALSE(registry.Get("SOFTWARE\\T", "Missing", text, reg::Root::LocalMachine));
  EXPECT_EQ(text, "");
  text = "left over";
  EXPECT_FALSE(registry.Get("SOFTWARE\\Missing", "Plain", text, reg::Root::LocalMachine));
  EXPECT_EQ(text, "");
  // The same subkey and value under CurrentUser is not found, because the root is part of the
  // lookup.
  EXPECT_FALSE(registry.Get("SOFTWARE\\T", "Plain", text, reg::Root::CurrentUser));
}

}  // namespace
