#pragma once

#include <memory>
#include <string>

#include "platform/ui/desktop.h"

namespace platform::ui::gtk {

// Opens the display through GTK 3 and returns a desktop whose top-level windows are real windows,
// whose input comes from the display and whose tray icons sit in whatever tray the desktop has;
// nullptr when no display can be opened. Call once per process, on the user-interface thread.
// A non-empty `applicationId` names the program to the window system: the X11 WM class (instance and
// class) and the Wayland app id become it, so the desktop matches the windows to its desktop entry;
// the tray item and the notifications carry it too.
std::unique_ptr<Desktop> MakeGtkDesktop(const std::string& applicationId = "");

}  // namespace platform::ui::gtk
