/*
 * Checks that RunGuarded returns true when the body finishes and false when it throws, for a
 * standard exception and for a plain int alike. Each failure must leave one log entry that names
 * the given place but not the exception's message.
 */
#include "controls/exception_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/product_log_folder.h"

namespace {

TEST(ExceptionGuardTest, EscapingExceptionIsLoggedByClassAndOperation) {
  zeftest::ProductLogFolder folder;

  EXPECT_TRUE(RunGuarded("CxSkinButton::DrawItem", [] {}));
  EXPECT_FALSE(RunGuarded("CxSkinButton::DrawItem", [] { throw std::runtime_error("boom"); }));
  EXPECT_FALSE(RunGuarded("CHyperLink::~CHyperLink", [] { throw 42; }));

  const std::string log = folder.ReadLog();
  EXPECT_NE(log.find("Exception caught in CxSkinButton::DrawItem"), std::string::npos) << log;
  EXPECT_NE(log.find("Exception caught in CHyperLink::~CHyperLink"), std::string::npos) << log;
  EXPECT_EQ(log.find("boom"), std::string::npos);
  // One entry per failure: the body that ran to its end wrote nothing.
  size_t entries = 0;
  // Searching again from one past each match finds every entry without counting any twice.
  for (size_t at = log.find("Exception caught in "); at != std::string::npos; at = log.find("Exception caught in ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
