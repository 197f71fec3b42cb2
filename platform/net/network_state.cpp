/*
 * Decides whether the machine has a network beyond itself. It turns each getifaddrs entry into an
 * InterfaceAddress and passes the list to the pure overload, which tests can drive directly.
 */
#include "platform/net/network_state.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace platform::net {

bool HasNetwork(const std::vector<InterfaceAddress>& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [](const InterfaceAddress& a) {
    return a.up && a.running && !a.loopback &&
           (a.kind == InterfaceAddress::Kind::Ipv4 || a.kind == InterfaceAddress::Kind::Ipv6);
  });
}

bool HasNetwork() {
  ifaddrs* list = nullptr;
  // When the interfaces cannot be listed, the answer is true, so callers go ahead as if networked.
  if (getifaddrs(&list) != 0) return true;
  // freeifaddrs runs on every return path after this.
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, &freeifaddrs);
  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    InterfaceAddress a;
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.running = (i->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    // Entries with no address or another family stay Other and never count.
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
      a.kind = InterfaceAddress::Kind::Ipv4;
    } else if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      // Link-local IPv6 (fe80::/10) is kept apart from other IPv6, so it alone does not count as a
      // network.
      a.kind = IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) ? InterfaceAddress::Kind::Ipv6LinkLocal
                                                      : InterfaceAddress::Kind::Ipv6;
    }
    addresses.push_back(a);
  }
  return HasNetwork(addresses);
}

}  // namespace platform::net
