#pragma once

#include <memory>

#include "platform/ui/desktop.h"

namespace platform::ui::gtk {

// Opens the X display through GTK 3 and returns a desktop whose top-level windows are real
// windows, whose input comes from the display and whose tray icons sit in the system tray;
// nullptr when no display can be opened. Call once per process, on the user-interface thread.
std::unique_ptr<Desktop> MakeGtkDesktop();

}  // namespace platform::ui::gtk
