#include "platform/net/network_watch.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::net::NetworkWatch;

constexpr auto kBound = 30s;

// Moves the calling thread, and so every process and thread it starts, into a network namespace of
// its own with only loopback; the rest of the process stays where it was, and the thread goes back
// at the end.
class ScopedNetworkNamespace {
 public:
  ScopedNetworkNamespace() : original_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (original_ < 0) {
      refusal_ = std::string("cannot open this thread's namespace: ") + std::strerror(errno);
    } else if (::unshare(CLONE_NEWNET) != 0) {
      refusal_ = std::string("unshare: ") + std::strerror(errno);
    } else {
      entered_ = true;
    }
  }
  ~ScopedNetworkNamespace() {
    if (entered_ && ::setns(original_, CLONE_NEWNET) != 0) std::abort();  // the thread must not stay
    if (original_ >= 0) ::close(original_);
  }
  ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
  ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

  bool Entered() const { return entered_; }
  const std::string& Refusal() const { return refusal_; }

 private:
  const int original_;
  bool entered_ = false;
  std::string refusal_;
};

// One `ip` command inside the namespace; true on success.
bool Ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

// The link of a machine whose only way out is a veth pair with its gateway at 10.200.0.1. Taking
// the link down takes its routes with it, as a pulled cable does once the network manager notices;
// bringing it back needs the default route again, which the network manager (or DHCP) would add.
constexpr const char* kLinkDown = "link set zef0 down";
bool LinkUp() { return Ip("link set zef0 up") && Ip("route add default via 10.200.0.1 dev zef0"); }

TEST(NetworkWatch, TellsWhenTheOnlyLinkGoesAndComesBack) {
  ScopedNetworkNamespace ns;
  if (!ns.Entered()) GTEST_SKIP() << "no network namespace of our own could be made (" << ns.Refusal() << ")";
  if (!Ip("link set lo up") || !Ip("link add zef0 type veth peer name zef1") ||
      !Ip("addr add 10.200.0.2/24 dev zef0") || !Ip("link set zef1 up")) {
    GTEST_SKIP() << "the namespace's link could not be made with ip (iproute2 and veth needed)";
  }
  // The kernel's routes are what this test changes; a network manager's monitor would not see them.
  setenv("GIO_USE_NETWORK_MONITOR", "netlink", 1);

  NetworkWatch watch;
  ASSERT_TRUE(watch.WaitUntilAvailable(false, kBound)) << "loopback alone is no network";
  const auto firstUp = NetworkWatch::Clock::now();
  ASSERT_TRUE(LinkUp());
  ASSERT_TRUE(watch.WaitForReturn(firstUp, kBound));

  // A route that comes while the network is up brings nothing back.
  const std::optional<NetworkWatch::Clock::time_point> returned = watch.LastReturn();
  ASSERT_TRUE(Ip("route add 10.201.0.0/24 via 10.200.0.1 dev zef0"));
  ASSERT_TRUE(Ip(kLinkDown));
  ASSERT_TRUE(watch.WaitUntilAvailable(false, kBound));
  EXPECT_EQ(watch.LastReturn(), returned);

  // While the link stays down nothing comes back, however long the wait.
  const auto down = NetworkWatch::Clock::now();
  EXPECT_FALSE(watch.WaitForReturn(down, 2s));
  EXPECT_FALSE(watch.Available());

  ASSERT_TRUE(LinkUp());
  EXPECT_TRUE(watch.WaitForReturn(down, kBound));
  EXPECT_TRUE(watch.Available());
}

}  // namespace
