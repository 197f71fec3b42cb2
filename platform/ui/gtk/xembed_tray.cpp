#include "platform/ui/gtk/xembed_tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace platform::ui::gtk {

bool XEmbedTrayManagerPresent() {
  GdkDisplay* display = gdk_display_get_default();
  // Only X11 has XEmbed; elsewhere a GtkStatusIcon can only complain.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(x, atom) != None;
}

}  // namespace platform::ui::gtk
