#pragma once

#include <string>

namespace platform {

// The kernel's identifier of the current boot: the same for every process until the machine
// restarts, new after. Empty when the system does not say.
std::string BootId();

}  // namespace platform
