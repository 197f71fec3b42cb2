#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform::ui::gtk {

// Proof of the user's latest action in this process that another program may use to take the
// focus: on X11 the time of that action ("_TIME<server time>"), on Wayland an xdg-activation
// token; empty when there is none.
std::string CurrentActivationToken();

// Gives `widget`'s window the focus rights of `token` before it is shown or raised: on X11 its user
// time becomes the token's, on Wayland the next focus request activates with it.
void ApplyActivationToken(GtkWidget* widget, const std::string& token);

}  // namespace platform::ui::gtk
