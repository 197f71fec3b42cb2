#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The root ("/") of the server that serves `productUrl`: its scheme, host and port as they stand;
// none when the address has no scheme or host.
std::optional<std::string> ServerRootUrl(std::string_view productUrl);

// True when the server of `productUrl` answers a request for its root with any HTTP status, asked
// as the download asks it (same scheme, host, port and proxy): a root that refuses (403) or has no
// page (404) still shows the server is there. A gateway's 502 or 504 is no answer of the server's.
// Clears `stopSignal` first; the probe ends early if it is raised again meanwhile.
bool IsServerReachable(std::atomic<int32_t>& stopSignal, std::string_view productUrl);
