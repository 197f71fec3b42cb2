#pragma once

#include <string_view>

namespace platform {

// Diagnostics meant for a developer: written as one line to standard error only when the
// ZEF_DEBUG environment variable is set to something other than "" or "0"; a normal run stays quiet.
void DebugOutput(std::string_view text);

}  // namespace platform
