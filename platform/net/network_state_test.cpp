/*
 * Drives the pure HasNetwork overload with hand-made interface lists, each chosen to fail exactly
 * one of its conditions or to meet them all.
 */
#include "platform/net/network_state.h"

#include <gtest/gtest.h>

namespace {

using platform::net::HasNetwork;
using platform::net::InterfaceAddress;
using Kind = InterfaceAddress::Kind;

TEST(NetworkState, OnlyARunningInterfaceWithAnAddressBeyondTheMachineCounts) {
  // Fields in order: up, running, loopback, kind.
  const InterfaceAddress loopback{true, true, true, Kind::Ipv4};
  const InterfaceAddress wired{true, true, false, Kind::Ipv4};
  const InterfaceAddress cableOut{true, false, false, Kind::Ipv4};
  const InterfaceAddress down{false, false, false, Kind::Ipv6};
  const InterfaceAddress linkOnly{true, true, false, Kind::Ipv6LinkLocal};
  const InterfaceAddress v6{true, true, false, Kind::Ipv6};
  const InterfaceAddress noAddress{true, true, false, Kind::Other};
  struct Case {
    std::vector<InterfaceAddress> addresses;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{loopback}, false},
      {{loopback, cableOut, down, linkOnly, noAddress}, false},
      {{loopback, wired}, true},
      {{linkOnly, v6}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasNetwork(c.addresses), c.expected) << c.addresses.size() << " addresses";
}

}  // namespace
