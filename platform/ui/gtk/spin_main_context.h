#pragma once

#include <glib.h>

#include <chrono>

namespace platform::ui::gtk {

// For tests: runs the default main context until `done` or the bound; true when done.
template <typename Done>
bool SpinMainContext(Done done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    g_main_context_iteration(nullptr, FALSE);
  }
  return false;
}

}  // namespace platform::ui::gtk
