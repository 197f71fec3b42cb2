#include "engine/stop_token.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_globals.h"

namespace {

// The download's stop reaches every holder of the token, and the process-wide abort counter counts
// as a raise of every token while it is up.
TEST(StopToken, IsSharedByItsCopiesAndFedByTheProcessWideCounter) {
  g_StopDownload = 0;
  CStopToken stop;
  const std::function<bool()> predicate = stop.Predicate();
  const CStopToken copy = stop;
  EXPECT_FALSE(predicate());
  g_StopDownload = 1;
  EXPECT_TRUE(copy.Raised());
  EXPECT_TRUE(predicate());
  g_StopDownload = 0;
  EXPECT_FALSE(copy.Raised());
  stop.Raise();
  EXPECT_TRUE(copy.Raised());
  EXPECT_TRUE(predicate());
}

}  // namespace
