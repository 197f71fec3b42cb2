/*
 * Prints exactly the view's bytes through %.*s, because a string_view need not end in a null.
 */
#include "platform/sysinfo/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void DebugOutput(std::string_view text) {
  const char* setting = std::getenv("ZEF_DEBUG");
  if (!setting || !*setting || std::strcmp(setting, "0") == 0) return;
  std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

}  // namespace platform
