#include "platform/ui/gtk/gtk_tray.h"

#include <cairo.h>

#include <algorithm>
#include <string>

#include "platform/ui/desktop.h"
#include "platform/ui/gtk/xembed_tray.h"

namespace platform::ui::gtk {

namespace {

// A tray manager can appear or die at any time without telling us; asking the X server who owns
// the selection is one cheap round trip, so once a second is quick enough and misses nothing.
constexpr guint kXEmbedPollMs = 1000;


struct TrayLink {
  Desktop* desktop;
  uint64_t key;
  std::string tip;  // the status icon's tooltip text, given to GTK when it asks
};

// Whether GTK shows a tooltip now. Its window is a toplevel of its own private class.
bool TooltipShowing() {
  GList* windows = gtk_window_list_toplevels();
  bool showing = false;
  for (GList* w = windows; w && !showing; w = w->next) {
    showing = gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
              g_strcmp0(G_OBJECT_TYPE_NAME(w->data), "GtkTooltipWindow") == 0;
  }
  g_list_free(windows);
  return showing;
}

GdkPixbuf* PixbufFrom(const Bitmap& b) {
  if (!b.Valid()) return nullptr;
  cairo_surface_t* surface = b.Surface();
  return gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                     cairo_image_surface_get_height(surface));
}

// The bitmap's device pixels as a StatusNotifierItem pixmap: straight (not premultiplied) ARGB,
// network byte order; width and height come back through the arguments.
std::vector<uint8_t> NetworkArgb(const Bitmap& b, int& width, int& height) {
  std::vector<uint8_t> out;
  width = height = 0;
  if (!b.Valid()) return out;
  cairo_surface_t* surface = b.Surface();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  if (!data) return out;
  width = cairo_image_surface_get_width(surface);
  height = cairo_image_surface_get_height(surface);
  out.reserve(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = alpha ? p >> 24 : 255;
      auto straight = [a](uint32_t c) { return uint8_t(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
      out.push_back(uint8_t(a));
      out.push_back(straight((p >> 16) & 0xFF));
      out.push_back(straight((p >> 8) & 0xFF));
      out.push_back(straight(p & 0xFF));
    }
  }
  return out;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean OnStatusIconButton(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
  auto* link = static_cast<TrayLink*>(data);
  MessageId m = msg::Null;
  const bool left = e->button == 1, right = e->button == 3;
  if (e->type == GDK_BUTTON_PRESS) m = left ? msg::LButtonDown : right ? msg::RButtonDown : msg::MButtonDown;
  if (e->type == GDK_2BUTTON_PRESS) m = left ? msg::LButtonDblClk : right ? msg::RButtonDblClk : msg::MButtonDblClk;
  if (e->type == GDK_BUTTON_RELEASE) m = left ? msg::LButtonUp : right ? msg::RButtonUp : msg::MButtonUp;
  if (m != msg::Null) link->desktop->InjectTrayMouse(link->key, m);
  return TRUE;
}

gboolean OnStatusIconTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data) {
  // The pointer rests on the icon: the owner hears of it as a mouse move.
  auto* link = static_cast<TrayLink*>(data);
  link->desktop->InjectTrayMouse(link->key, msg::MouseMove);
  if (link->tip.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, link->tip.c_str());
  return TRUE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

GtkTray::GtkTray(Desktop& desktop, GDBusConnection* bus, std::string appId)
    : desktop_(desktop), bus_(bus), appId_(std::move(appId)) {
  if (bus_) {
    g_object_ref(bus_);
    watch_ = std::make_unique<StatusNotifierWatch>(bus_, [this](bool) { Recheck(); });
  }
  xembedPoll_ = g_timeout_add(kXEmbedPollMs, [](gpointer self) -> gboolean {
    static_cast<GtkTray*>(self)->Recheck();
    return G_SOURCE_CONTINUE;
  }, this);
  Recheck();
}

GtkTray::~GtkTray() {
  if (xembedPoll_) g_source_remove(xembedPoll_);
  for (auto& [key, entry] : icons_) Withdraw(entry);
  icons_.clear();
  watch_.reset();
  if (bus_) g_object_unref(bus_);
}

TrayHost GtkTray::Probe() const {
  if (watch_ && watch_->Available()) return TrayHost::StatusNotifier;
  if (XEmbedTrayManagerPresent()) return TrayHost::XEmbed;
  return TrayHost::None;
}

void GtkTray::Recheck() {
  const TrayHost host = Probe();
  if (host == host_) return;
  host_ = host;
  for (auto& [key, entry] : icons_) {
    Withdraw(entry);
    Present(key, entry);
  }
  desktop_.SetTrayHost(host);
}

void GtkTray::IconChanged(uint64_t key, const TrayIconState* state) {
  auto it = icons_.find(key);
  if (!state) {
    if (it != icons_.end()) {
      Withdraw(it->second);
      icons_.erase(it);
    }
    return;
  }
  if (it == icons_.end()) it = icons_.emplace(key, Entry{}).first;
  it->second.state = *state;
  Present(key, it->second);
}

void GtkTray::Present(uint64_t key, Entry& entry) {
  const TrayIconState& state = entry.state;
  if (host_ == TrayHost::StatusNotifier && bus_) {
    if (!entry.item) {
      Desktop* desktop = &desktop_;
      entry.item = std::make_unique<StatusNotifierItem>(bus_, appId_, [desktop, key](StatusNotifierItem::Click c) {
        // Activation is the primary click; the context request stands for the right button.
        MessageId m = c == StatusNotifierItem::Click::Primary   ? msg::LButtonDown
                      : c == StatusNotifierItem::Click::Context ? msg::RButtonDown
                                                                : msg::MButtonDown;
        desktop->InjectTrayMouse(key, m);
      });
    }
    if (Window* owner = desktop_.FromHandle(state.windowHandle)) entry.item->SetTitle(owner->GetWindowText());
    if (state.icon) {
      int width = 0, height = 0;
      std::vector<uint8_t> argb = NetworkArgb(*state.icon, width, height);
      entry.item->SetIcon(width, height, std::move(argb));
    }
    entry.item->SetToolTip(state.tip);
    return;
  }
  if (host_ != TrayHost::XEmbed) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!entry.statusIcon) {
    entry.statusIcon = gtk_status_icon_new();
    auto* link = new TrayLink{&desktop_, key, {}};
    g_object_set_data_full(G_OBJECT(entry.statusIcon), "zef-link", link,
                           [](gpointer p) { delete static_cast<TrayLink*>(p); });
    g_signal_connect(entry.statusIcon, "button-press-event", G_CALLBACK(OnStatusIconButton), link);
    g_signal_connect(entry.statusIcon, "button-release-event", G_CALLBACK(OnStatusIconButton), link);
    g_signal_connect(entry.statusIcon, "query-tooltip", G_CALLBACK(OnStatusIconTooltip), link);
  }
  if (state.icon && state.icon != entry.shownIcon) {
    if (GdkPixbuf* pixbuf = PixbufFrom(*state.icon)) {
      gtk_status_icon_set_from_pixbuf(entry.statusIcon, pixbuf);
      g_object_unref(pixbuf);
      entry.shownIcon = state.icon;
    }
  }
  // The tooltip's text is handed over when GTK asks for it. Setting it on the icon instead makes
  // GTK ask again, which restarts the pointer's wait before the tooltip opens: changed with every
  // animation step or new percentage, the wait never ended and the tooltip never showed. Only a
  // tooltip on screen is asked again, to show the new text.
  auto* link = static_cast<TrayLink*>(g_object_get_data(G_OBJECT(entry.statusIcon), "zef-link"));
  if (link->tip != state.tip) {
    link->tip = state.tip;
    gtk_status_icon_set_has_tooltip(entry.statusIcon, !state.tip.empty());
    if (TooltipShowing()) gtk_tooltip_trigger_tooltip_query(gdk_display_get_default());
  }
  gtk_status_icon_set_visible(entry.statusIcon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkTray::Withdraw(Entry& entry) {
  entry.item.reset();
  if (entry.statusIcon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(entry.statusIcon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(entry.statusIcon);
    entry.statusIcon = nullptr;
    entry.shownIcon.reset();
  }
}

}  // namespace platform::ui::gtk
