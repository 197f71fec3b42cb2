#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The kernel's machine type ("x86_64", "aarch64", "i686"...), whatever this process was built for.
std::optional<std::string> KernelMachine();

// Whether a machine type names a 64-bit architecture.
bool IsMachine64Bit(std::string_view machine);

}  // namespace platform
