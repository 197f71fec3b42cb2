#pragma once

#include <optional>
#include <string>

namespace platform {

// Full path of the running executable; empty optional when it cannot be read.
std::optional<std::string> ExecutablePath();

}  // namespace platform
