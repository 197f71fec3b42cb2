/*
 * Builds the desktop's Backend on GTK 3: each top-level Window gets a GTK window, kept by handle
 * in windows_, and the desktop mirrors its style, place, shape, title, icon and visibility onto it
 * through the TopLevel* calls. The GTK signal handlers turn the window's events into the desktop's
 * mouse and key input, or into tasks posted to the desktop for moves, close requests and
 * minimising, and "draw" copies the desktop's backing bitmap onto the screen. Attach must run
 * before any top-level is created, because TopLevelCreated and every handler go through desktop_.
 * A session bus connection serves the tray and the notifications, and activation tokens from
 * notifications or other copies are kept for the next window shown or raised.
 */
#include "platform/ui/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ui/gtk/activation_token.h"
#include "platform/ui/gtk/desktop_notifications.h"
#include "platform/ui/gtk/gtk_accessible.h"
#include "platform/ui/gtk/gtk_tray.h"

namespace platform::ui::gtk {

namespace {

// Copies the whole surface into a new pixbuf that the caller must unreference; an invalid bitmap
// gives nullptr.
GdkPixbuf* PixbufFrom(const Bitmap& b) {
  if (!b.Valid()) return nullptr;
  return gdk_pixbuf_get_from_surface(b.Surface(), 0, 0, b.Width(), b.Height());
}

// Letters of either case give the uppercase ASCII code, so GDK_KEY_q gives 'A' + 16 = 'Q'; digits
// give their ASCII code. Any key not listed gives 0, which OnKey passes back to GTK unhandled.
int VirtualKey(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return int('A' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return int('A' + (keyval - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return int('0' + (keyval - GDK_KEY_0));
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return vk::Tab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return vk::Return;
    case GDK_KEY_Escape: return vk::Escape;
    case GDK_KEY_space: return vk::Space;
    case GDK_KEY_BackSpace: return vk::Back;
    case GDK_KEY_Left: return vk::Left;
    case GDK_KEY_Right: return vk::Right;
    case GDK_KEY_Up: return vk::Up;
    case GDK_KEY_Down: return vk::Down;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return vk::Shift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return vk::Control;
    default: return 0;
  }
}

// Only Shift and Control are carried; any other modifier bit, Alt for one, is dropped.
uint32_t Modifiers(guint state) {
  return ((state & GDK_SHIFT_MASK) ? mk::Shift : 0) | ((state & GDK_CONTROL_MASK) ? mk::Control : 0);
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; any other button, such as a side button, is
// still injected, as None.
MouseButton ButtonOf(guint button) {
  switch (button) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    default: return MouseButton::None;
  }
}

class GtkBackend;

// What a signal handler needs: the backend and the window's handle.
struct WindowLink {
  GtkBackend* backend;
  // A handle rather than a Window pointer: WindowOf looks it up through the desktop and gets null
  // once the window is gone, which OnDraw checks.
  uint32_t handle;
};

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(std::string appId) : appId_(std::move(appId)) {}

  // The tray and the notifications are released before the bus they were given is flushed and
  // unreferenced; widgets still in windows_ are destroyed here.
  ~GtkBackend() override {
    tray_.reset();
    notifications_.reset();
    for (auto& [h, win] : windows_) gtk_widget_destroy(win.widget);
    if (bus_) {
      // Whatever was sent last (a notification, an item going away) leaves before the process does.
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

  void Attach(Desktop& desktop) override {
    desktop_ = &desktop;
    // Without a session bus there is no StatusNotifierItem host and no notification server.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The tray is made even when bus_ is null; notifications_ then stays empty, and
    // ShowNotification checks for that.
    tray_ = std::make_unique<GtkTray>(desktop, bus_, appId_);
    if (bus_) notifications_ = std::make_unique<DesktopNotifications>(bus_, appId_);
  }

  // Runs one blocking main-context iteration. With a deadline 250 ms away, a 250 ms timeout source
  // is added so the iteration wakes by then at the latest. The milliseconds are truncated, so 0.9
  // ms left counts as 0 and Wait returns without iterating. Without a deadline it blocks until
  // some source dispatches or Wake is called.
  void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    guint timeout = 0;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      // The source writes through a pointer to the local timeout: when it fires it zeroes it and
      // removes itself; otherwise the check below removes it before Wait returns, so it never
      // outlives this frame.
      timeout = g_timeout_add(guint(left.count()), [](gpointer id) -> gboolean {
        *static_cast<guint*>(id) = 0;
        return G_SOURCE_REMOVE;
      }, &timeout);
    }
    g_main_context_iteration(nullptr, TRUE);
    if (timeout) g_source_remove(timeout);
  }

  // Makes a Wait blocked in g_main_context_iteration return.
  void Wake() override { g_main_context_wakeup(nullptr); }

  // Uses the primary monitor, else the first one; with no display or monitor the area is 1024 by
  // 768 at the origin.
  Rect WorkArea() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, 1024, 768};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return Rect::FromSize(r.x, r.y, r.width, r.height);
  }

  int DeviceScale() const override {
    // The densest screen: windows there are sharp, and GTK scales them down elsewhere.
    GdkDisplay* display = gdk_display_get_default();
    int scale = 1;
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      // With monitors at scale 1 and 2 the result is 2; with no display it stays 1.
      scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i)));
    }
    return scale;
  }

  void TopLevelCreated(Window& w) override {
    // A window without any caption bit that has the tool-window ex-style becomes a popup with a
    // tooltip type hint.
    const bool popup = !(w.Style() & style::Caption) && (w.ExStyle() & exstyle::ToolWindow);
    GtkWidget* widget = NewTopLevelWidget(popup, *desktop_, w.Handle());
    GtkWindow* win = GTK_WINDOW(widget);
    // Decorations need every bit of style::Caption, whereas popup above needs only the absence of
    // all of them.
    gtk_window_set_decorated(win, (w.Style() & style::Caption) == style::Caption);
    gtk_window_set_resizable(win, FALSE);
    // The widget paints nothing of its own: OnDraw fills it from the backing bitmap.
    gtk_widget_set_app_paintable(widget, TRUE);
    if (w.ExStyle() & exstyle::TopMost) gtk_window_set_keep_above(win, TRUE);
    if (popup) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_TOOLTIP);
    // A dialog belongs to the window it was opened over: the window manager keeps it above that
    // window and places it there. An owner hidden in the tray or minimised would take the dialog
    // out of sight with it, so then it stands alone.
    if (Window* owner = w.Owner(); owner && !popup && owner->IsWindowVisible() && !owner->IsMinimized()) {
      if (GtkWidget* ownerWidget = Widget(*owner)) {
        gtk_window_set_transient_for(win, GTK_WINDOW(ownerWidget));
        gtk_window_set_destroy_with_parent(win, TRUE);
      }
    }
    // Without these masks GDK would not deliver the events the handlers below rely on.
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_STRUCTURE_MASK);
    auto* link = new WindowLink{this, w.Handle()};
    // The widget owns the link through its object data and deletes it with the destroy notify;
    // each handler below receives it as user data.
    g_object_set_data_full(G_OBJECT(widget), "zef-link", link, [](gpointer p) { delete static_cast<WindowLink*>(p); });
    // Connected after the default handler, so the GdkWindow already exists when OnRealize runs.
    g_signal_connect_after(widget, "realize", G_CALLBACK(OnRealize), nullptr);
    g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), link);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), link);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), link);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), link);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeave), link);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), link);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), link);
    g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), link);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), link);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(OnWindowState), link);
    // Stored before TopLevelTextChanged, which finds the widget through windows_.
    windows_[w.Handle()] = {widget};
    Place(w, widget);
    TopLevelTextChanged(w);
  }

  // Handles that have no GTK window are ignored.
  void TopLevelDestroyed(Window& w) override {
    auto it = windows_.find(w.Handle());
    if (it == windows_.end()) return;
    gtk_widget_destroy(it->second.widget);
    windows_.erase(it);
  }

  // Hiding returns at once; a window that is already shown is not placed again, only its minimised
  // state is synced.
  void TopLevelStateChanged(Window& w) override {
    GtkWidget* widget = Widget(w);
    if (!widget) return;
    if (!(w.Style() & style::Visible)) {
      gtk_widget_hide(widget);
      return;
    }
    if (!gtk_widget_get_visible(widget)) {
      // Placed before mapping, so the window appears at the desktop's position and size.
      Place(w, widget);
      // A window manager decides on the focus when the window maps: it must see the user's action.
      ApplyActivationToken(widget, activationToken_);
      gtk_widget_show(widget);
      // After showing, since ApplyShape needs a realized window.
      ApplyShape(w, widget);
    }
    if (w.IsMinimized()) gtk_window_iconify(GTK_WINDOW(widget));
    else gtk_window_deiconify(GTK_WINDOW(widget));
  }

  void TopLevelMoved(Window& w) override {
    if (GtkWidget* widget = Widget(w)) Place(w, widget);
  }

  void TopLevelRaised(Window& w) override {
    GtkWidget* widget = Widget(w);
    // Hidden or unknown windows are not raised.
    if (!widget || !gtk_widget_get_visible(widget)) return;
    // The token is used once: the exchange leaves it empty, so a later raise without a new user
    // action gets none.
    ApplyActivationToken(widget, std::exchange(activationToken_, std::string()));
    gtk_window_present(GTK_WINDOW(widget));
  }

  std::string ActivationToken() override { return CurrentActivationToken(); }

  // Kept until TopLevelRaised uses it up.
  void AcceptActivationToken(const std::string& token) override { activationToken_ = token; }

  void TopLevelTextChanged(Window& w) override {
    if (GtkWidget* widget = Widget(w)) gtk_window_set_title(GTK_WINDOW(widget), w.GetWindowText().c_str());
  }

  void TopLevelIconChanged(Window& w) override {
    GtkWidget* widget = Widget(w);
    if (!widget) return;
    // A missing or invalid icon gives nullptr, which takes the window's icon away; the window
    // keeps its own reference, so ours is dropped.
    GdkPixbuf* pixbuf = w.Icon() ? PixbufFrom(*w.Icon()) : nullptr;
    gtk_window_set_icon(GTK_WINDOW(widget), pixbuf);
    if (pixbuf) g_object_unref(pixbuf);
  }

  void TopLevelShapeChanged(Window& w) override {
    if (GtkWidget* widget = Widget(w)) ApplyShape(w, widget);
  }

  void TopLevelPresent(Window& w, const Rect& dirty) override {
    // The dirty rectangle is in window coordinates: {10, 30, 60, 44} queues a 50 by 14 area at
    // (10, 30), and OnDraw repaints it from the backing bitmap.
    if (GtkWidget* widget = Widget(w)) gtk_widget_queue_draw_area(widget, dirty.left, dirty.top, dirty.Width(), dirty.Height());
  }

  bool BeginMoveDrag(Window& w, Point screen, uint32_t timeMs) override {
    GtkWidget* widget = Widget(w);
    if (!widget) return false;
    // Always drags with button 1; false only when the window has no GTK window.
    gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, screen.x, screen.y, timeMs);
    return true;
  }

  // Grabbing needs the realized GdkWindow; releasing works even without one. owner_events TRUE
  // keeps delivering events to the program's own windows as usual.
  void GrabPointer(Window& w, bool grab) override {
    GtkWidget* widget = Widget(w);
    GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!seat) return;
    if (grab && gdkWindow) {
      gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr);
    } else if (!grab) {
      gdk_seat_ungrab(seat);
    }
  }

  void SetCursor(Window& w, Cursor c) override {
    GtkWidget* widget = Widget(w);
    GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdkWindow) return;
    // A Cursor value the switch does not list keeps "default".
    const char* name = "default";
    switch (c) {
      case Cursor::Arrow: name = "default"; break;
      case Cursor::Hand: name = "pointer"; break;
      case Cursor::Wait: name = "wait"; break;
      case Cursor::IBeam: name = "text"; break;
      case Cursor::Cross: name = "crosshair"; break;
    }
    // The last name is remembered per handle, so setting the same cursor again creates no new
    // GdkCursor.
    if (name == current_[w.Handle()]) return;
    current_[w.Handle()] = name;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), name);
    gdk_window_set_cursor(gdkWindow, cursor);
    if (cursor) g_object_unref(cursor);
  }

  void AccessibleChanged(Window& w) override {
    // w may be a control inside the top-level; the notification goes to its top-level's widget.
    if (GtkWidget* widget = Widget(*w.TopLevel())) NotifyAccessibleChanged(widget, w);
  }

  void FocusChanged(Window* from, Window* to) override {
    // Either side may be null; from is told it lost the focus and to that it gained it.
    for (Window* w : {from, to}) {
      if (!w) continue;
      if (GtkWidget* widget = Widget(*w->TopLevel())) NotifyAccessibleFocus(widget, *w, w == to);
    }
  }

  // tray_ exists only after Attach.
  void TrayIconChanged(uint64_t key, const TrayIconState* state) override { tray_->IconChanged(key, state); }

  // Active means shown and holding the top-level focus.
  bool TopLevelActive(Window& w) override {
    GtkWidget* widget = Widget(w);
    return widget && gtk_widget_get_visible(widget) && gtk_window_is_active(GTK_WINDOW(widget));
  }

  void ShowNotification(const DesktopNotification& n, std::function<void()> onDefault) override {
    // Without a notification server the notification is dropped and onDefault never runs.
    if (!notifications_) return;
    // The window that the default action brings forward takes the focus for the click on it.
    notifications_->Show(n, [this, onDefault = std::move(onDefault)](const std::string& token) {
      // A window that onDefault then shows or raises takes this token with it.
      activationToken_ = token;
      if (onDefault) onDefault();
    });
  }

 private:
  struct GtkWin {
    GtkWidget* widget;
  };

  // Null for handles TopLevelCreated never saw or that were destroyed.
  GtkWidget* Widget(const Window& w) const {
    auto it = windows_.find(w.Handle());
    return it == windows_.end() ? nullptr : it->second.widget;
  }

  static void Place(Window& w, GtkWidget* widget) {
    const Rect r = w.ScreenRect();
    // A window that cannot be resized keeps its size request, so both are set; a width or height
    // of 0 becomes 1, since GTK takes no empty size.
    gtk_widget_set_size_request(widget, std::max(r.Width(), 1), std::max(r.Height(), 1));
    gtk_window_resize(GTK_WINDOW(widget), std::max(r.Width(), 1), std::max(r.Height(), 1));
    gtk_window_move(GTK_WINDOW(widget), r.left, r.top);
  }

  static void ApplyShape(Window& w, GtkWidget* widget) {
    // Shaping needs the GdkWindow, so the widget is realized first when it is not yet.
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    if (!w.WindowRgn()) {
      // With no region the shape is taken off and the whole rectangle shows.
      gtk_widget_shape_combine_region(widget, nullptr);
      return;
    }
    // The shape is the union of the region's rectangles, in window coordinates.
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : w.WindowRgn()->Rects()) {
      cairo_rectangle_int_t cr{r.left, r.top, r.Width(), r.Height()};
      cairo_region_union_rectangle(region, &cr);
    }
    gtk_widget_shape_combine_region(widget, region);
    cairo_region_destroy(region);
  }

  Window* WindowOf(const WindowLink* link) const { return desktop_->FromHandle(link->handle); }

  static void OnRealize(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_WAYLAND
    // The skin is the window's whole frame, title bar included: a compositor that decorates
    // windows itself (KWin) is told the client draws its own, so it adds none.
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    // Only GTK_WINDOW_TOPLEVEL windows on Wayland are announced; any other window type is left
    // alone.
    if (gdkWindow && GDK_IS_WAYLAND_WINDOW(gdkWindow) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL) {
      gdk_wayland_window_announce_csd(gdkWindow);
    }
#else
    (void)widget;
#endif
  }

  // Returns TRUE in each case, so no other handler draws over the window; with no backing bitmap
  // the area is left as it is.
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* link = static_cast<WindowLink*>(data);
    Window* w = link->backend->WindowOf(link);
    const Bitmap* backing = w ? link->backend->desktop_->BackingBitmap(*w) : nullptr;
    if (!backing || !backing->Valid()) return TRUE;
    // Flushed first, so pixels written to the surface directly are seen by cairo.
    cairo_surface_flush(backing->Surface());
    cairo_set_source_surface(cr, backing->Surface(), 0, 0);
    // SOURCE replaces the pixels, alpha included, instead of blending the bitmap over what was
    // there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return TRUE;
  }

  static void InjectPointer(WindowLink* link, MouseInput::Kind kind, MouseButton b, double x, double y, double rx,
                            double ry, guint state, guint32 time) {
    MouseInput in;
    in.kind = kind;
    in.button = b;
    in.topHandle = link->handle;
    // Coordinates are truncated to whole pixels: client ones relative to the window, screen ones
    // relative to the root.
    in.client = {int(x), int(y)};
    in.screen = {int(rx), int(ry)};
    in.modifiers = Modifiers(state);
    // A zero event time becomes 1, so the desktop always receives a non-zero time.
    in.timeMs = time ? time : 1;
    link->backend->desktop_->InjectMouse(in);
  }

  static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    // The desktop recognises double clicks itself; GTK's extra double-press events are dropped.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    const auto kind = e->type == GDK_BUTTON_PRESS ? MouseInput::Kind::Press : MouseInput::Kind::Release;
    InjectPointer(static_cast<WindowLink*>(data), kind, ButtonOf(e->button), e->x, e->y, e->x_root, e->y_root,
                  e->state, e->time);
    // TRUE: GTK handles the click no further.
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    InjectPointer(static_cast<WindowLink*>(data), MouseInput::Kind::Move, MouseButton::None, e->x, e->y, e->x_root,
                  e->y_root, e->state, e->time);
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    // Crossings from grabs and ungrabs are ignored, so GrabPointer causes no Leave; FALSE lets GTK
    // go on with the event.
    if (e->mode != GDK_CROSSING_NORMAL) return FALSE;
    InjectPointer(static_cast<WindowLink*>(data), MouseInput::Kind::Leave, MouseButton::None, e->x, e->y, e->x_root,
                  e->y_root, e->state, e->time);
    return FALSE;
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* link = static_cast<WindowLink*>(data);
    const int key = VirtualKey(e->keyval);
    // Keys VirtualKey does not know go back to GTK.
    if (!key) return FALSE;
    KeyInput in;
    in.down = e->type == GDK_KEY_PRESS;
    in.vk = key;
    in.topHandle = link->handle;
    // Shift+Tab arrives as ISO_Left_Tab; Shift is added here, so it is present even when the state
    // lacks it.
    in.modifiers = Modifiers(e->state) | (e->keyval == GDK_KEY_ISO_Left_Tab ? mk::Shift : 0);
    link->backend->desktop_->InjectKey(in);
    return TRUE;
  }

  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
    auto* link = static_cast<WindowLink*>(data);
    int x = e->x, y = e->y;
    // The event's x and y are replaced by the window's origin on the root, when the GdkWindow
    // exists.
    if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &x, &y);
    const Rect r = Rect::FromSize(x, y, e->width, e->height);
    Desktop* d = link->backend->desktop_;
    const uint32_t h = link->handle;
    // Posted, not called: the desktop learns of the move after the handler returns, and the task
    // holds the desktop and handle, not the link.
    d->PostTask([d, h, r] { d->TopLevelConfigured(h, r); });
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* link = static_cast<WindowLink*>(data);
    Desktop* d = link->backend->desktop_;
    const uint32_t h = link->handle;
    d->PostTask([d, h] { d->TopLevelCloseRequested(h); });
    return TRUE;  // the program decides whether the window goes
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* link = static_cast<WindowLink*>(data);
    // Only changes of the iconified bit are passed on; maximising and focus changes are not.
    if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    const bool minimized = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    Desktop* d = link->backend->desktop_;
    const uint32_t h = link->handle;
    d->PostTask([d, h, minimized] { d->TopLevelMinimizedChanged(h, minimized); });
    return FALSE;
  }

  // Set by Attach.
  Desktop* desktop_ = nullptr;
  std::unordered_map<uint32_t, GtkWin> windows_;
  // The cursor name last set on each handle.
  std::unordered_map<uint32_t, std::string> current_;
  const std::string appId_;
  // Null when no session bus was found.
  GDBusConnection* bus_ = nullptr;
  // Another copy's proof of the user's action, for the next window shown or raised.
  std::string activationToken_;
  std::unique_ptr<GtkTray> tray_;
  std::unique_ptr<DesktopNotifications> notifications_;
};

}  // namespace

std::unique_ptr<Desktop> MakeGtkDesktop(const std::string& applicationId) {
  // The program name is the instance name and the Wayland app id; initialisation derives a
  // capitalised class from it, so the class is set again afterwards.
  if (!applicationId.empty()) g_set_prgname(applicationId.c_str());
  // False when no display can be opened; the caller then gets nullptr.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // Set after initialisation, which derives a capitalised class from the program name.
  if (!applicationId.empty()) gdk_set_program_class(applicationId.c_str());
  return std::make_unique<Desktop>(std::make_unique<GtkBackend>(applicationId));
}

}  // namespace platform::ui::gtk
