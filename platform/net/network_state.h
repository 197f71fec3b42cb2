#pragma once

#include <vector>

namespace platform::net {

// One address of a network interface, as the system lists them.
struct InterfaceAddress {
  enum class Kind { Other, Ipv4, Ipv6LinkLocal, Ipv6 };
  bool up = false;
  bool running = false;
  bool loopback = false;
  Kind kind = Kind::Other;
};

// Whether this machine reaches a network beyond itself: an interface other than loopback that is
// up and running with an IPv4 address or an IPv6 one beyond its link. Without one (the cable out,
// the wireless dropped, the first seconds after a resume) no request leaves the machine.
bool HasNetwork(const std::vector<InterfaceAddress>& addresses);
// The same for this machine's interfaces now; true when they cannot be listed.
bool HasNetwork();

}  // namespace platform::net
