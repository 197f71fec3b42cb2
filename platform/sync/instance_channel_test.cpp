/*
 * Tests InstanceChannel over a real socket in a temporary runtime folder: requests reach only a
 * live listener of the same name, the socket is owner-only and removed when the channel ends, a
 * leftover file does not block a new listener, and a token is passed only when it is one printable
 * word within kMaxToken.
 */
#include "platform/sync/instance_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "platform/sync/mutex.h"
#include "tests/temp_home.h"

namespace {

TEST(InstanceChannel, ALaterCopyReachesTheListenerUntilItStops) {
  ScopedTempHome home;
  home.Set("XDG_RUNTIME_DIR", home.Root());
  EXPECT_FALSE(platform::InstanceChannel::RequestForward("zef-test"));

  std::atomic<int> requests{0};
  {
    platform::InstanceChannel channel("zef-test", [&](const std::string&) { ++requests; });
    ASSERT_TRUE(channel.Listening());
    struct stat st{};
    ASSERT_EQ(::stat((platform::LockFolder() + "zef-test.socket").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is open to others";
    EXPECT_TRUE(platform::InstanceChannel::RequestForward("zef-test"));
    EXPECT_TRUE(platform::InstanceChannel::RequestForward("zef-test"));
    // Already 2: RequestForward returns true only after reading the reply, which Serve writes
    // after onRequest returns.
    EXPECT_EQ(requests.load(), 2);
    EXPECT_FALSE(platform::InstanceChannel::RequestForward("other"));
  }
  // The destructor closed and unlinked the socket, so a connect finds nothing.
  EXPECT_FALSE(platform::InstanceChannel::RequestForward("zef-test"));
  EXPECT_FALSE(std::filesystem::exists(platform::LockFolder() + "zef-test.socket"));

  // What a copy that died left at the socket's place does not keep the next one from listening.
  std::ofstream(platform::LockFolder() + "zef-test.socket") << "stale";
  {
    platform::InstanceChannel again("zef-test", [&](const std::string&) { ++requests; });
    EXPECT_TRUE(again.Listening());
    EXPECT_TRUE(platform::InstanceChannel::RequestForward("zef-test"));
  }
  // The two earlier requests plus the one to the new listener.
  EXPECT_EQ(requests.load(), 3);
}

TEST(InstanceChannel, TheRequestCarriesTheLaterCopysTokenOnlyWhenItIsOneSafeWord) {
  ScopedTempHome home;
  home.Set("XDG_RUNTIME_DIR", home.Root());
  std::mutex m;
  std::vector<std::string> received;
  platform::InstanceChannel channel("zef-test", [&](const std::string& token) {
    std::lock_guard lock(m);
    received.push_back(token);
  });
  ASSERT_TRUE(channel.Listening());
  const std::string longest(platform::InstanceChannel::kMaxToken, 't');
  const struct {
    std::string sent;
    std::string taken;
  } cases[] = {
      {"_TIME12345", "_TIME12345"},
      {"", ""},
      {longest, longest},
      {longest + "t", ""},
      {"two words", ""},
      {"line\nforward evil", ""},
  };
  // Each call still returns true: an unsendable token is dropped and a bare forward is sent, so
  // the listener receives an empty token, and the embedded newline never reaches the socket.
  for (const auto& c : cases) EXPECT_TRUE(platform::InstanceChannel::RequestForward("zef-test", c.sent)) << c.sent;
  std::lock_guard lock(m);
  ASSERT_EQ(received.size(), std::size(cases));
  for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], cases[i].taken) << cases[i].sent;
}

}  // namespace
