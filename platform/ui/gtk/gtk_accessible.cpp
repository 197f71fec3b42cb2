/*
 * Makes the painted controls of each top-level visible to ATK. NewTopLevelWidget creates a
 * ZefTopLevel window whose accessible type is ZefTopLevelAccessible; that accessible maps window
 * handles to per-control ZefControl objects and keeps the handle list it last reported.
 * SyncChildren diffs that list against the controls now shown and emits children-changed signals.
 * A ZefControl answers name, states, extents and focus by looking its window up by handle on each
 * call, with ZefActionControl adding AtkAction and ZefValueControl adding AtkValue.
 * NotifyAccessibleChanged and NotifyAccessibleFocus push changes, but only after GTK has created
 * the accessible.
 */
#include "platform/ui/gtk/gtk_accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/desktop.h"

// The controls of a top-level are painted into one GTK window, so GTK knows nothing of them. Each
// top-level's accessible object therefore lists them itself: one small ATK object per visible
// control whose role is not None (flattened: nested windows without a role hand up their
// children). Every ATK call comes on the GTK main loop, which is the user-interface thread, so the
// windows are read directly; a window that has gone answers as defunct.

namespace platform::ui::gtk {
namespace {

AtkRole AtkRoleOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::None: return ATK_ROLE_FILLER;
    case AccessibleRole::Frame: return ATK_ROLE_FRAME;
    case AccessibleRole::Dialog: return ATK_ROLE_DIALOG;
    case AccessibleRole::Alert: return ATK_ROLE_ALERT;
    case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case AccessibleRole::Label: return ATK_ROLE_LABEL;
    case AccessibleRole::Link: return ATK_ROLE_LINK;
    case AccessibleRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
  }
  // Reached only for values outside the listed cases.
  return ATK_ROLE_UNKNOWN;
}

// ------------------------------------------------------------------ the GTK window

struct ZefTopLevel {
  // The parent instance comes first so the struct can be cast to GtkWindow.
  GtkWindow parent;
  Desktop* desktop;
  uint32_t handle;
  AtkObject* accessible;  // weak: set once GTK made it, cleared when it goes
};
struct ZefTopLevelClass {
  GtkWindowClass parent_class;
};

// ------------------------------------------------------------------ a control

// What was last told about a control, to tell only changes.
struct ControlState {
  Desktop* desktop = nullptr;
  uint32_t handle = 0;
  // Kept here so the pointer get_name returns stays valid until the next get_name on this control.
  std::string name;  // the string get_name hands out
  // The last name and value sent in notifications, compared in NotifyAccessibleChanged so that
  // only real changes are sent.
  std::string toldName;
  std::optional<AccessibleValue> toldValue;
  // Read once when the object is made and reported unchanged afterwards.
  std::string actionName;
};

struct ZefControl {
  AtkObject parent;
  // On the heap so its strings are built and destroyed properly inside the plain GObject instance;
  // made in init, deleted in finalize.
  ControlState* state;
};
struct ZefControlClass {
  AtkObjectClass parent_class;
};

// A control with a default action (buttons, links), and one with a value (progress bars).
struct ZefActionControl {
  ZefControl parent;
};
struct ZefActionControlClass {
  ZefControlClass parent_class;
};
struct ZefValueControl {
  ZefControl parent;
};
struct ZefValueControlClass {
  ZefControlClass parent_class;
};

GType zef_control_get_type();
GType zef_action_control_get_type();
GType zef_value_control_get_type();

ControlState& StateOf(gpointer obj) {
  // Every control subtype derives from zef_control, so this cast also serves action and value
  // controls.
  return *reinterpret_cast<ZefControl*>(G_TYPE_CHECK_INSTANCE_CAST(obj, zef_control_get_type(), ZefControl))->state;
}

Window* WindowOf(gpointer obj) {
  const ControlState& s = StateOf(obj);
  // The window is looked up by handle on every call instead of being kept as a pointer; a null
  // result is treated everywhere as a window that has gone.
  return s.desktop ? s.desktop->FromHandle(s.handle) : nullptr;
}

// ------------------------------------------------------------------ the window's accessible

struct ZefTopLevelAccessible {
  GtkWindowAccessible parent;
  // Controls met so far by handle, each holding a reference; the order last told.
  std::map<uint32_t, AtkObject*>* controls;
  std::vector<uint32_t>* shown;
};
struct ZefTopLevelAccessibleClass {
  GtkWindowAccessibleClass parent_class;
};

GType zef_top_level_get_type();
GType zef_top_level_accessible_get_type();

ZefTopLevelAccessible* AsTopAccessible(gpointer obj) {
  return reinterpret_cast<ZefTopLevelAccessible*>(
      G_TYPE_CHECK_INSTANCE_CAST(obj, zef_top_level_accessible_get_type(), ZefTopLevelAccessible));
}

ZefTopLevel* AsTopLevel(gpointer obj) {
  return reinterpret_cast<ZefTopLevel*>(G_TYPE_CHECK_INSTANCE_CAST(obj, zef_top_level_get_type(), ZefTopLevel));
}

Window* TopWindowOf(ZefTopLevelAccessible* self) {
  // No widget once the GTK window has been destroyed.
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(self));
  if (!widget) return nullptr;
  ZefTopLevel* top = AsTopLevel(widget);
  return top->desktop ? top->desktop->FromHandle(top->handle) : nullptr;
}

void CollectShown(Window& w, std::vector<Window*>& out) {
  for (Window* c : w.Children()) {
    // Hidden windows drop out with their whole subtree; a visible role-None window puts its
    // visible children in its own place, so a role-None panel holding two buttons adds both
    // buttons there.
    if (!(c->Style() & style::Visible)) continue;
    if (c->GetAccessibleRole() != AccessibleRole::None) out.push_back(c);
    else CollectShown(*c, out);
  }
}

std::vector<Window*> ShownControls(ZefTopLevelAccessible* self) {
  std::vector<Window*> out;
  if (Window* top = TopWindowOf(self)) CollectShown(*top, out);
  return out;
}

AtkObject* ControlFor(ZefTopLevelAccessible* self, Window& w) {
  // One object per handle for the accessible's lifetime, so readers see the same object on every
  // call.
  auto it = self->controls->find(w.Handle());
  if (it != self->controls->end()) return it->second;
  GType type = zef_control_get_type();
  // The type is fixed at creation: a value wins over an action, so a control with both gets only
  // AtkValue.
  if (w.GetAccessibleValue()) type = zef_value_control_get_type();
  else if (!w.AccessibleActionName().empty()) type = zef_action_control_get_type();
  auto* obj = ATK_OBJECT(g_object_new(type, nullptr));
  ControlState& s = StateOf(obj);
  s.desktop = w.GetDesktop();
  s.handle = w.Handle();
  s.toldName = w.AccessibleName();
  s.toldValue = w.GetAccessibleValue();
  s.actionName = w.AccessibleActionName();
  // The role is read once; later role changes are not reflected.
  obj->role = AtkRoleOf(w.GetAccessibleRole());
  atk_object_set_parent(obj, ATK_OBJECT(self));
  // The map keeps the reference that g_object_new returned.
  self->controls->emplace(w.Handle(), obj);
  return obj;
}

// Brings the told list of shown controls up to date, telling what was removed and added.
void SyncChildren(ZefTopLevelAccessible* self) {
  const std::vector<Window*> windows = ShownControls(self);
  std::vector<uint32_t> now;
  for (Window* w : windows) now.push_back(w->Handle());
  // Nothing is emitted when the handle list is unchanged.
  if (now == *self->shown) return;
  const std::vector<uint32_t> before = *self->shown;
  // Removals go from the end at their old indices, so each index is still right when a reader
  // applies them one by one.
  for (size_t i = before.size(); i-- > 0;) {
    if (std::find(now.begin(), now.end(), before[i]) != now.end()) continue;
    auto it = self->controls->find(before[i]);
    if (it == self->controls->end()) continue;
    g_signal_emit_by_name(self, "children-changed::remove", guint(i), it->second);
  }
  *self->shown = now;
  // Additions go in ascending order at their new indices: before A,B,C and now A,C,D gives remove
  // B at 1, then add D at 2.
  for (size_t i = 0; i < now.size(); ++i) {
    if (std::find(before.begin(), before.end(), now[i]) != before.end()) continue;
    g_signal_emit_by_name(self, "children-changed::add", guint(i), ControlFor(self, *windows[i]));
  }
  // Controls of windows that are gone are dropped; hidden ones keep their object for later.
  for (auto it = self->controls->begin(); it != self->controls->end();) {
    if (WindowOf(it->second)) {
      ++it;
      continue;
    }
    // Marked defunct first so readers holding the object stop using it, then the map's reference
    // is released.
    atk_object_notify_state_change(it->second, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(it->second);
    it = self->controls->erase(it);
  }
}

// ------------------------------------------------------------------ control: AtkObject

void ComponentInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkComponentIface*>(g);
  iface->get_extents = [](AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    *x = *y = *w = *h = 0;
    Window* win = WindowOf(c);
    if (!win) return;
    Rect r = win->ScreenRect();
    // Any coordinate type other than screen is answered relative to the top-level, which is also
    // the control's ATK parent.
    if (coords != ATK_XY_SCREEN) {
      const Rect top = win->TopLevel()->ScreenRect();
      r = r.Offset(-top.left, -top.top);
    }
    *x = r.left, *y = r.top, *w = r.Width(), *h = r.Height();
  };
  iface->grab_focus = [](AtkComponent* c) -> gboolean {
    Window* win = WindowOf(c);
    // Only an enabled tab-stop window can take the focus; the result tells whether SetFocus
    // actually moved it there.
    if (!win || !(win->Style() & style::TabStop) || !win->IsWindowEnabled()) return FALSE;
    win->SetFocus();
    return win->HasFocus();
  };
}

G_DEFINE_TYPE_WITH_CODE(ZefControl, zef_control, ATK_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ComponentInit))

void zef_control_init(ZefControl* self) { self->state = new ControlState; }

void zef_control_class_init(ZefControlClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = [](GObject* obj) {
    delete reinterpret_cast<ZefControl*>(obj)->state;
    G_OBJECT_CLASS(zef_control_parent_class)->finalize(obj);
  };
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = [](AtkObject* obj) -> const gchar* {
    ControlState& s = StateOf(obj);
    // When the window is gone, the last name read is returned.
    if (Window* w = WindowOf(obj)) s.name = w->AccessibleName();
    return s.name.c_str();
  };
  atk->get_index_in_parent = [](AtkObject* obj) -> gint {
    AtkObject* parent = atk_object_get_parent(obj);
    if (!parent || !G_TYPE_CHECK_INSTANCE_TYPE(parent, zef_top_level_accessible_get_type())) return -1;
    // Computed from the live shown list, so it can differ from the told order until the next
    // SyncChildren.
    const std::vector<Window*> shown = ShownControls(AsTopAccessible(parent));
    Window* w = WindowOf(obj);
    auto it = std::find(shown.begin(), shown.end(), w);
    return it == shown.end() ? -1 : gint(it - shown.begin());
  };
  atk->ref_state_set = [](AtkObject* obj) -> AtkStateSet* {
    // Starts from the parent class's states and adds those of the live window.
    AtkStateSet* set = ATK_OBJECT_CLASS(zef_control_parent_class)->ref_state_set(obj);
    Window* w = WindowOf(obj);
    if (!w) {
      atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
      return set;
    }
    if (w->IsWindowEnabled()) {
      atk_state_set_add_state(set, ATK_STATE_ENABLED);
      atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (w->Style() & style::Visible) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    // SHOWING needs a visible window and a top-level that is not minimized; VISIBLE needs only the
    // style bit.
    if (w->IsWindowVisible() && !w->TopLevel()->IsMinimized()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (w->Style() & style::TabStop) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (w->HasFocus()) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if ((obj->role == ATK_ROLE_CHECK_BOX || obj->role == ATK_ROLE_RADIO_BUTTON) &&
        w->SendMessage(msg::ButtonGetCheck) == bst::Checked) {
      atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    // Labels always report multi-line.
    if (obj->role == ATK_ROLE_LABEL) atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    return set;
  };
}

// ------------------------------------------------------------------ control: AtkAction

void ActionInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(g);
  // Exactly one action, index 0; any other index gets a null name and fails.
  iface->get_n_actions = [](AtkAction*) -> gint { return 1; };
  iface->get_name = [](AtkAction* a, gint i) -> const gchar* { return i == 0 ? StateOf(a).actionName.c_str() : nullptr; };
  iface->do_action = [](AtkAction* a, gint i) -> gboolean {
    Window* w = WindowOf(a);
    return i == 0 && w && w->DoAccessibleAction();
  };
}

G_DEFINE_TYPE_WITH_CODE(ZefActionControl, zef_action_control, zef_control_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ActionInit))

void zef_action_control_init(ZefActionControl*) {}
void zef_action_control_class_init(ZefActionControlClass*) {}

// ------------------------------------------------------------------ control: AtkValue

std::optional<AccessibleValue> ValueOf(gpointer obj) {
  Window* w = WindowOf(obj);
  return w ? w->GetAccessibleValue() : std::nullopt;
}

void SetDouble(GValue* out, double v) {
  // The GValue may arrive already holding another type, so it is cleared before holding a double.
  if (G_IS_VALUE(out)) g_value_unset(out);
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}

void ValueInit(gpointer g, gpointer) {
  auto* iface = static_cast<AtkValueIface*>(g);
  iface->get_value_and_text = [](AtkValue* v, gdouble* value, gchar** text) {
    const auto now = ValueOf(v);
    *value = now ? now->current : 0;
    if (text) *text = nullptr;
  };
  iface->get_range = [](AtkValue* v) -> AtkRange* {
    const auto now = ValueOf(v);
    // No range once the window is gone.
    return now ? atk_range_new(now->minimum, now->maximum, nullptr) : nullptr;
  };
  iface->get_increment = [](AtkValue*) -> gdouble { return 1; };
  // Older readers still ask through the GValue calls.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = [](AtkValue* v, GValue* out) { SetDouble(out, ValueOf(v).value_or(AccessibleValue{}).current); };
  iface->get_minimum_value = [](AtkValue* v, GValue* out) { SetDouble(out, ValueOf(v).value_or(AccessibleValue{}).minimum); };
  iface->get_maximum_value = [](AtkValue* v, GValue* out) { SetDouble(out, ValueOf(v).value_or(AccessibleValue{}).maximum); };
  iface->get_minimum_increment = [](AtkValue*, GValue* out) { SetDouble(out, 1); };
  G_GNUC_END_IGNORE_DEPRECATIONS
}

G_DEFINE_TYPE_WITH_CODE(ZefValueControl, zef_value_control, zef_control_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, ValueInit))

void zef_value_control_init(ZefValueControl*) {}
void zef_value_control_class_init(ZefValueControlClass*) {}

// ------------------------------------------------------------------ the window's accessible

G_DEFINE_TYPE(ZefTopLevelAccessible, zef_top_level_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)

void zef_top_level_accessible_init(ZefTopLevelAccessible* self) {
  self->controls = new std::map<uint32_t, AtkObject*>;
  self->shown = new std::vector<uint32_t>;
}

void zef_top_level_accessible_class_init(ZefTopLevelAccessibleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = [](GObject* obj) {
    auto* self = reinterpret_cast<ZefTopLevelAccessible*>(obj);
    // Each map entry owns one reference, released here.
    for (auto& [handle, control] : *self->controls) g_object_unref(control);
    delete self->controls;
    delete self->shown;
    G_OBJECT_CLASS(zef_top_level_accessible_parent_class)->finalize(obj);
  };
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = [](AtkObject* obj, gpointer data) {
    // data is the widget; after parent setup the widget gets a weak pointer to this accessible, so
    // ExistingAccessible sees null once it is finalized.
    ATK_OBJECT_CLASS(zef_top_level_accessible_parent_class)->initialize(obj, data);
    AsTopLevel(data)->accessible = obj;
    g_object_add_weak_pointer(G_OBJECT(obj), reinterpret_cast<gpointer*>(&AsTopLevel(data)->accessible));
  };
  atk->get_role = [](AtkObject* obj) -> AtkRole {
    Window* top = TopWindowOf(AsTopAccessible(obj));
    // Before a window answers to the handle, GTK's own window role is used.
    return top ? AtkRoleOf(top->GetAccessibleRole()) : ATK_OBJECT_CLASS(zef_top_level_accessible_parent_class)->get_role(obj);
  };
  atk->get_n_children = [](AtkObject* obj) -> gint {
    auto* self = AsTopAccessible(obj);
    // Each count query resyncs, so asking for the count also emits add and remove signals for
    // changes since the last one.
    SyncChildren(self);
    return gint(self->shown->size());
  };
  atk->ref_child = [](AtkObject* obj, gint i) -> AtkObject* {
    auto* self = AsTopAccessible(obj);
    const std::vector<Window*> shown = ShownControls(self);
    if (i < 0 || size_t(i) >= shown.size()) return nullptr;
    // Returns a new reference, as ref_child must; the object itself stays in the map.
    return ATK_OBJECT(g_object_ref(ControlFor(self, *shown[size_t(i)])));
  };
}

// ------------------------------------------------------------------ the GTK window

G_DEFINE_TYPE(ZefTopLevel, zef_top_level, GTK_TYPE_WINDOW)

void zef_top_level_init(ZefTopLevel* self) {
  self->desktop = nullptr;
  self->handle = 0;
  self->accessible = nullptr;
}

void zef_top_level_class_init(ZefTopLevelClass* klass) {
  // Makes GTK create a ZefTopLevelAccessible whenever this window's accessible is asked for.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), zef_top_level_accessible_get_type());
}

ZefTopLevelAccessible* ExistingAccessible(GtkWidget* topLevel) {
  if (!topLevel || !G_TYPE_CHECK_INSTANCE_TYPE(topLevel, zef_top_level_get_type())) return nullptr;
  // Only an accessible that already exists is used, so notifications never create ATK objects when
  // no reader asked.
  AtkObject* a = AsTopLevel(topLevel)->accessible;
  return a ? AsTopAccessible(a) : nullptr;
}

}  // namespace

GtkWidget* NewTopLevelWidget(bool popup, Desktop& desktop, uint32_t handle) {
  // "type" is a construct-only property, so it has to be given here.
  auto* widget = GTK_WIDGET(g_object_new(zef_top_level_get_type(), "type", popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL,
                                         nullptr));
  ZefTopLevel* top = AsTopLevel(widget);
  top->desktop = &desktop;
  top->handle = handle;
  return widget;
}

void NotifyAccessibleChanged(GtkWidget* topLevel, Window& w) {
  ZefTopLevelAccessible* self = ExistingAccessible(topLevel);
  if (!self) return;
  // Syncing first gives a just-shown control its object; a control never met is told nothing.
  SyncChildren(self);
  auto it = self->controls->find(w.Handle());
  if (it == self->controls->end()) return;
  ControlState& s = StateOf(it->second);
  std::string name = w.AccessibleName();
  if (name != s.toldName) {
    s.toldName = std::move(name);
    g_object_notify(G_OBJECT(it->second), "accessible-name");
  }
  std::optional<AccessibleValue> value = w.GetAccessibleValue();
  // Gaining or losing a value counts as a change, as does any changed field.
  if (value != s.toldValue) {
    s.toldValue = value;
    g_object_notify(G_OBJECT(it->second), "accessible-value");
  }
}

void NotifyAccessibleFocus(GtkWidget* topLevel, Window& w, bool focused) {
  ZefTopLevelAccessible* self = ExistingAccessible(topLevel);
  // Role-None windows and top-levels have no control object, so their focus is not told.
  if (!self || w.GetAccessibleRole() == AccessibleRole::None || w.IsTopLevel()) return;
  // ControlFor may create the object here; it joins the map but reaches the told list only at the
  // next sync.
  atk_object_notify_state_change(ControlFor(self, w), ATK_STATE_FOCUSED, focused);
}

}  // namespace platform::ui::gtk
