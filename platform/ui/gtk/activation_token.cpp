/*
 * Makes and uses proofs of the user's last action for the default GDK display. On X11 the server's
 * last user time becomes a "_TIME" string and is parsed back into a window's user time. On Wayland
 * the launch context asks the compositor for an xdg-activation token, which is later handed to the
 * display. A token from CurrentActivationToken can go to another process, which passes it to
 * ApplyActivationToken before showing its window.
 */
#include "platform/ui/gtk/activation_token.h"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

namespace platform::ui::gtk {

namespace {
constexpr char kTimePrefix[] = "_TIME";
}

std::string CurrentActivationToken() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  if (GDK_IS_X11_DISPLAY(display)) {
    const guint32 time = gdk_x11_display_get_user_time(display);
    // A user time of 0 means no user action has been seen, so no token is made.
    return time ? kTimePrefix + std::to_string(time) : std::string();
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // The launch context asks the compositor for a token; it wants an application, which the
    // Wayland side does not look at.
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    // The command line is a throwaway: an app info is needed only to make the context call.
    GAppInfo* info = g_app_info_create_from_commandline("true", nullptr, G_APP_INFO_CREATE_NONE, nullptr);
    char* id = info ? g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), info, nullptr) : nullptr;
    std::string token = id ? id : "";
    g_free(id);
    if (info) g_object_unref(info);
    g_object_unref(context);
    return token;
  }
#endif
  return {};
}

void ApplyActivationToken(GtkWidget* widget, const std::string& token) {
  if (!widget || token.empty()) return;
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GDK_IS_X11_DISPLAY(display)) {
    // Tokens without the prefix, such as a Wayland token reaching an X11 display, are ignored.
    if (token.rfind(kTimePrefix, 0) != 0) return;
    // sizeof counts the terminator, hence the -1: for "_TIME12345" parsing starts past the five
    // prefix characters and yields 12345.
    const unsigned long time = std::strtoul(token.c_str() + sizeof(kTimePrefix) - 1, nullptr, 10);
    // Realizing first makes the GdkWindow exist, so its user time is set before the window is
    // mapped.
    gtk_widget_realize(widget);
    if (GdkWindow* window = gtk_widget_get_window(widget); window && time) {
      gdk_x11_window_set_user_time(window, guint32(time));
    }
    return;
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
}

}  // namespace platform::ui::gtk
