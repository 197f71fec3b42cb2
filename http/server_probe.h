#pragma once

#include <atomic>
#include <cstdint>

// True when the product server's root answers with a status of 100 to 399. Clears `stopSignal` first;
// the probe ends early if it is raised again meanwhile.
bool IsServerReachable(std::atomic<int32_t>& stopSignal);
