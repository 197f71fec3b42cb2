#pragma once

namespace platform::ui::gtk {

// True when the display is X11 and an XEmbed tray manager owns the screen's _NET_SYSTEM_TRAY_S<n>
// selection. Main-context thread only.
bool XEmbedTrayManagerPresent();

}  // namespace platform::ui::gtk
