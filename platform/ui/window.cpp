/*
 * Implements the window tree. Creation records the fields, takes a handle from the Desktop and
 * links the window into its parent's children or the desktop's top-level list. Destruction undoes
 * this bottom-up and sets the handle to 0, which is what IsCreated tests. Messages run WindowProc
 * directly on the user-interface thread. From other threads they are either answered under the
 * text lock (AnswerFromAnyThread) or posted as desktop tasks keyed by the handle. Geometry,
 * visibility, focus, capture, timers and painting change local state and then notify the Desktop
 * or its backend. Text is guarded by textMutex_ and style_ is atomic, so both can be read from any
 * thread.
 */
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/ui/desktop.h"

namespace platform::ui {

Window::~Window() {
  // During destruction the subclass parts are already gone, so msg::Destroy sent from here reaches
  // only Window::WindowProc.
  if (IsCreated()) DestroyWindow();
}

bool Window::CreateChild(Window& parent, const CreateParams& params) {
  // Creating twice fails; a child always shares its parent's desktop.
  if (!parent.IsCreated() || IsCreated()) return false;
  return CreateCommon(*parent.desktop_, &parent, nullptr, params);
}

bool Window::CreateTopLevel(Desktop& desktop, Window* owner, const CreateParams& params) {
  if (IsCreated()) return false;
  // An owner is replaced by its own top-level window; an uncreated owner is dropped rather than
  // failing the call.
  if (owner && owner->IsCreated()) owner = owner->TopLevel();
  else owner = nullptr;
  return CreateCommon(desktop, nullptr, owner, params);
}

bool Window::CreateCommon(Desktop& desktop, Window* parent, Window* owner, const CreateParams& p) {
  desktop_ = &desktop;
  parent_ = parent;
  owner_ = owner;
  id_ = p.id;
  rect_ = p.rect;
  style_ = p.style;
  exStyle_ = p.exStyle;
  minimized_ = false;
  font_ = p.font;
  StoreText(p.text);
  // IsCreated becomes true only here, after every field is set.
  handle_ = desktop.Register(*this);
  if (parent_) {
    parent_->children_.push_back(this);
  } else {
    desktop.AddTopLevel(*this);
  }
  // OnCreated runs before msg::Create, so a subclass is bound before its create handler sees the
  // message.
  OnCreated();
  SendMessage(msg::Create);
  // Hidden children are not invalidated. A visible top-level is announced to the backend and
  // raised instead.
  if (parent_ && (style_ & style::Visible)) Invalidate();
  if (!parent_ && (style_ & style::Visible)) {
    desktop.backend_->TopLevelStateChanged(*this);
    desktop.Raise(*this);
  }
  return true;
}

void Window::DestroyWindow() {
  if (!IsCreated()) return;
  // Must run before DestroyTree, which clears parent_ and the handle.
  if (parent_ && IsWindowVisible()) parent_->InvalidateRect(rect_);
  // msg::Destroy reaches this window before its children; unlinking and unregistering then happen
  // bottom-up.
  SendMessage(msg::Destroy);
  DestroyTree();
}

void Window::DestroyTree() {
  if (!IsCreated()) return;
  // Children first, from the last one, so each unlinks itself from this vector.
  while (!children_.empty()) {
    // A created child's DestroyTree erases it from this vector through its parent_ link, which
    // shrinks the loop. An uncreated child is popped directly so the loop cannot spin forever.
    Window* child = children_.back();
    if (child->IsCreated()) {
      child->SendMessage(msg::Destroy);
      child->DestroyTree();
    } else {
      children_.pop_back();
    }
  }
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  } else {
    desktop_->RemoveTopLevel(*this);
  }
  desktop_->Unregister(*this);
  // Handle 0 turns later Send, Post, timer and invalidate calls on this object into no-ops.
  handle_ = 0;
  parent_ = nullptr;
  owner_ = nullptr;
}

void Window::TakeOver(Window& other) {
  desktop_ = other.desktop_;
  parent_ = other.parent_;
  owner_ = other.owner_;
  id_ = other.id_;
  rect_ = other.rect_;
  style_ = other.style_.load();
  exStyle_ = other.exStyle_;
  minimized_ = other.minimized_;
  font_ = other.font_;
  region_ = other.region_;
  icon_ = other.icon_;
  StoreText(other.StoredText());
  // The pointer is replaced in place, so the window keeps its position among its siblings.
  if (parent_) std::replace(parent_->children_.begin(), parent_->children_.end(), &other, this);
  children_ = std::move(other.children_);
  for (Window* c : children_) c->parent_ = this;
  // Exchanging first makes other report not-created, so its destructor does nothing. Rebind then
  // maps the handle to this object.
  const uint32_t h = other.handle_.exchange(0);
  desktop_->Rebind(h, *this);
  handle_ = h;
  other.parent_ = nullptr;
  // Runs before other.desktop_ is cleared, while other still holds its state.
  CopyControlState(other);
  other.desktop_ = nullptr;
  OnCreated();
  Invalidate();
}

bool Window::OnUiThread() const { return desktop_ && desktop_->IsUiThread(); }

intptr_t Window::Send(Message& m) {
  // An uncreated window answers 0 for every message.
  if (!IsCreated()) return 0;
  if (OnUiThread()) return WindowProc(m);
  intptr_t result = 0;
  // Off-thread, a message that AnswerFromAnyThread does not answer is moved into the queue and 0
  // is returned at once. The caller's m is then moved-from.
  if (AnswerFromAnyThread(m, result)) return result;
  Post(std::move(m));
  return 0;
}

intptr_t Window::SendMessage(MessageId id, uint64_t wParam, int64_t lParam) {
  Message m(id, wParam, lParam);
  return Send(m);
}

bool Window::Post(Message m) {
  const uint32_t h = Handle();
  if (h == 0 || !desktop_) return false;
  // The lambda is mutable because WindowProc takes the message by non-const reference.
  desktop_->PostTask(h, [m = std::move(m)](Window& w) mutable { w.WindowProc(m); });
  return true;
}

bool Window::PostMessage(MessageId id, uint64_t wParam, int64_t lParam) { return Post(Message(id, wParam, lParam)); }

std::string Window::StoredText() const {
  std::lock_guard lock(textMutex_);
  return text_;
}

void Window::StoreText(std::string text) {
  std::lock_guard lock(textMutex_);
  text_ = std::move(text);
}

bool Window::AnswerFromAnyThread(Message& m, intptr_t& result) {
  switch (m.id) {
    case msg::SetText:
      StoreText(m.text);
      // Invalidate posts itself to the user-interface thread when called from here.
      Invalidate();
      result = 1;
      return true;
    case msg::GetText:
      if (m.textOut) *m.textOut = StoredText();
      result = intptr_t(StoredText().size());
      return true;
    case msg::GetTextLength:
      result = intptr_t(StoredText().size());
      return true;
    default:
      return false;
  }
}

intptr_t Window::WindowProc(Message& m) {
  switch (m.id) {
    case msg::SetText:
      StoreText(m.text);
      if (IsTopLevel()) desktop_->backend_->TopLevelTextChanged(*this);
      Invalidate();
      return 1;
    case msg::GetText: {
      std::string t = StoredText();
      if (m.textOut) *m.textOut = t;
      return intptr_t(t.size());
    }
    case msg::GetTextLength:
      return intptr_t(StoredText().size());
    case msg::SetFont:
      font_ = m.font;
      // lParam carries SetFont's redraw flag.
      if (m.lParam) Invalidate();
      return 0;
    case msg::GetFont:
      m.font = font_;
      // 0 means no font is set, which GetFont reports as null: the default dialog font.
      return font_ ? 1 : 0;
    case msg::EraseBackground:
      if (m.dc) EraseBackground(*m.dc);
      return 1;
    case msg::Paint:
      if (m.dc) Paint(*m.dc);
      return 0;
    case msg::NcHitTest:
      return hit::Client;
    case msg::CtlColorStatic:
    case msg::CtlColorButton:
    case msg::CtlColorDialog: {
      // A control may answer for itself (reflection); otherwise the standard colours apply.
      if (m.control && m.control != this) {
        Message reflected(msg::ReflectedCtlColor, m.wParam, m.lParam);
        reflected.dc = m.dc;
        reflected.control = m.control;
        // A nonzero answer from the control means it set reflected.brush.
        if (m.control->WindowProc(reflected)) {
          m.brush = reflected.brush;
          return 1;
        }
      }
      if (m.dc) {
        m.dc->SetTextColor(GetSysColor(SysColor::WindowText));
        m.dc->SetBkColor(GetSysColor(SysColor::ButtonFace));
      }
      m.brush = Brush::Solid(GetSysColor(SysColor::ButtonFace));
      // The base always answers, so a control whose parent falls through to here fills with
      // ButtonFace.
      return 1;
    }
    case msg::SetCursor:
      // The message bubbles up through ancestors until one answers nonzero.
      if (parent_ && parent_->WindowProc(m)) return 1;
      return 0;
    case msg::Close:
      DestroyWindow();
      return 0;
    case msg::QueryDragIcon:
      return 0;
    default:
      return 0;
  }
}

// With the default hollow brush nothing is filled.
void Window::EraseBackground(Dc& dc) { dc.FillRect(ClientRect(), BackgroundBrush()); }

bool Window::PreTranslateMessage(Message& m) {
  (void)m;
  return false;
}

Window* Window::TopLevel() {
  Window* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

Window* Window::ChildById(int id) const {
  for (Window* c : children_) {
    if (c->id_ == id) return c;
  }
  return nullptr;
}

Point Window::OffsetInTopLevel() const {
  Point p;
  // The top-level's own rectangle is excluded. For example, a child at (10,5) inside a child at
  // (3,4) gives (13,9).
  for (const Window* w = this; w->parent_; w = w->parent_) {
    p.x += w->rect_.left;
    p.y += w->rect_.top;
  }
  return p;
}

Rect Window::ScreenRect() const {
  Point origin = ClientToScreen({0, 0});
  return Rect::FromSize(origin.x, origin.y, rect_.Width(), rect_.Height());
}

Point Window::ClientToScreen(Point p) const {
  const Window* w = this;
  // Unlike OffsetInTopLevel, the top-level's screen position is added too.
  while (w) {
    p.x += w->rect_.left;
    p.y += w->rect_.top;
    w = w->parent_;
  }
  return p;
}

Point Window::ScreenToClient(Point p) const {
  Point o = ClientToScreen({0, 0});
  return {p.x - o.x, p.y - o.y};
}

void Window::MoveWindow(int x, int y, int cx, int cy, bool repaint) {
  // Negative sizes clamp to 0: cx = -5 gives width 0.
  Rect next = Rect::FromSize(x, y, std::max(cx, 0), std::max(cy, 0));
  if (!IsCreated() || next == rect_) return;
  const Rect old = rect_;
  const bool resized = old.Width() != next.Width() || old.Height() != next.Height();
  // The old area is invalidated in the parent before rect_ changes, so whatever the window
  // uncovered repaints.
  if (parent_ && repaint && IsWindowVisible()) parent_->InvalidateRect(old);
  rect_ = next;
  if (!parent_) {
    // A top-level's backing is resized before the backend hears of the move.
    if (resized) desktop_->ResizeBacking(*this);
    desktop_->backend_->TopLevelMoved(*this);
  } else if (repaint) {
    Invalidate();
  }
  // Coordinates are packed into 16 bits each. A left of -3 travels as 0xFFFD and PointFromParam
  // reads it back as -3.
  if (resized) SendMessage(msg::Size, 0, MakeLParam(next.Width(), next.Height()));
  SendMessage(msg::Move, 0, MakeLParam(next.left, next.top));
}

void Window::SetWindowPos(int x, int y, int cx, int cy, uint32_t flags) {
  // Each flag replaces the caller's values with the current ones, so SetWindowPos(0, 0, w, h,
  // NoMove) only resizes.
  if (flags & swp::NoMove) {
    x = rect_.left;
    y = rect_.top;
  }
  if (flags & swp::NoSize) {
    cx = rect_.Width();
    cy = rect_.Height();
  }
  MoveWindow(x, y, cx, cy, !(flags & swp::NoRedraw));
}

// A bit named in both remove and add ends up set.
void Window::ModifyStyle(uint32_t remove, uint32_t add) { style_ = (style_.load() & ~remove) | add; }

void Window::ModifyExStyle(uint32_t remove, uint32_t add) { exStyle_ = (exStyle_ & ~remove) | add; }

bool Window::ShowWindow(Show cmd) {
  const bool wasVisible = style_ & style::Visible;
  if (!IsCreated()) return wasVisible;
  // Off-thread, the change is queued and the old visible flag is returned before it applies.
  if (!OnUiThread()) {
    desktop_->PostTask(Handle(), [cmd](Window& w) { w.ShowWindow(cmd); });
    return wasVisible;
  }
  const bool wasMinimized = minimized_;
  switch (cmd) {
    case Show::Hide:
      if (!wasVisible) return false;
      if (parent_) parent_->InvalidateRect(rect_);
      style_ &= ~style::Visible;
      // Focus anywhere in this subtree moves to the parent, or to nothing for a top-level.
      if (HasFocus() || (FocusInTree())) desktop_->SetFocusTo(parent_ ? parent_ : nullptr);
      break;
    case Show::Show:
    case Show::ShowNormal:
    case Show::Restore:
      style_ |= style::Visible;
      // Show leaves a minimised top-level minimised; ShowNormal and Restore clear it.
      if (cmd != Show::Show) minimized_ = false;
      break;
    case Show::Minimize:
      style_ |= style::Visible;
      // Only a top-level is marked minimised; a child just becomes visible.
      if (!parent_) minimized_ = true;
      break;
  }
  if ((style_ & style::Visible) && !wasVisible) Invalidate();
  if (!parent_ && (wasVisible != bool(style_ & style::Visible) || wasMinimized != minimized_)) {
    desktop_->backend_->TopLevelStateChanged(*this);
    // Raised only when it ends visible and not minimised after having been hidden or minimised.
    if ((style_ & style::Visible) && !minimized_ && (!wasVisible || wasMinimized)) desktop_->Raise(*this);
  }
  if (wasVisible != bool(style_ & style::Visible)) SendMessage(msg::ShowWindow, (style_ & style::Visible) ? 1 : 0);
  return wasVisible;
}

bool Window::IsWindowVisible() const {
  for (const Window* w = this; w; w = w->parent_) {
    // Every ancestor's flag counts. Creation is checked last, so an uncreated window is never
    // visible.
    if (!(w->style_ & style::Visible)) return false;
  }
  return IsCreated();
}

bool Window::EnableWindow(bool enable) {
  const bool wasDisabled = style_ & style::Disabled;
  // Returns at once when nothing changes, still reporting the previous state.
  if (enable == !wasDisabled) return wasDisabled;
  if (enable) {
    style_ &= ~style::Disabled;
  } else {
    style_ |= style::Disabled;
    // A disabled window keeps neither capture nor focus.
    if (IsCreated() && (HasFocus() || HasCapture())) {
      if (HasCapture()) desktop_->SetCaptureTo(nullptr);
      if (HasFocus()) desktop_->SetFocusTo(nullptr);
    }
  }
  // The style changes even before creation, but the message and repaint need a handle.
  if (IsCreated()) {
    SendMessage(msg::Enable, enable ? 1 : 0);
    Invalidate();
  }
  return wasDisabled;
}

void Window::SetForegroundWindow() {
  if (!IsCreated()) return;
  if (!OnUiThread()) {
    desktop_->PostTask(Handle(), [](Window& w) { w.SetForegroundWindow(); });
    return;
  }
  Window* top = TopLevel();
  // Raises this window's top-level, even when called on a child.
  desktop_->Raise(*top);
}

void Window::SetWindowText(const std::string& text) {
  Message m(msg::SetText);
  m.text = text;
  // Before creation the text is stored directly, because Send would answer 0 and drop it.
  if (!IsCreated()) {
    StoreText(text);
    return;
  }
  Send(m);
}

std::string Window::GetWindowText() {
  if (!IsCreated()) return StoredText();
  std::string out;
  Message m(msg::GetText);
  m.textOut = &out;
  // From another thread GetText is answered under the text lock, so out is filled either way.
  Send(m);
  return out;
}

void Window::SetFont(std::shared_ptr<const Font> font, bool redraw) {
  if (!IsCreated()) {
    font_ = std::move(font);
    return;
  }
  Message m(msg::SetFont, 0, redraw ? 1 : 0);
  m.font = std::move(font);
  Send(m);
}

std::shared_ptr<const Font> Window::GetFont() {
  if (!IsCreated()) return font_;
  Message m(msg::GetFont);
  Send(m);
  return m.font;
}

void Window::Invalidate(bool erase) { InvalidateRect(ClientRect(), erase); }

void Window::InvalidateRect(const Rect& r, bool erase) {
  (void)erase;  // Every repaint erases: the compositor repaints parents under their children.
  if (!IsCreated()) return;
  if (!OnUiThread()) {
    desktop_->PostTask(Handle(), [r](Window& w) { w.InvalidateRect(r); });
    return;
  }
  desktop_->InvalidateWindow(*this, r);
}

void Window::UpdateWindow() {
  // Paints everything invalid in the whole top-level, not just this window.
  if (IsCreated()) desktop_->PaintTopLevel(*TopLevel());
}

void Window::SetWindowRgn(std::optional<Region> region, bool redraw) {
  // The old area is invalidated before the region changes. The region is stored even when the
  // window is not created.
  if (parent_ && redraw && IsWindowVisible()) parent_->InvalidateRect(rect_);
  region_ = std::move(region);
  if (!IsCreated()) return;
  if (!parent_) desktop_->backend_->TopLevelShapeChanged(*this);
  if (redraw) Invalidate();
}

void Window::SetIcon(std::shared_ptr<const Bitmap> icon) {
  icon_ = std::move(icon);
  // The backend hears only about created top-levels; a child just stores the icon.
  if (IsTopLevel()) desktop_->backend_->TopLevelIconChanged(*this);
}

AccessibleRole Window::GetAccessibleRole() const {
  if (parent_) return AccessibleRole::None;
  return owner_ ? AccessibleRole::Dialog : AccessibleRole::Frame;
}

std::string Window::AccessibleName() {
  if (!accessibleName_.empty()) return accessibleName_;
  const std::string text = GetWindowText();
  // A label with StaticNoPrefix shows '&' literally, so its text is returned unchanged.
  if (GetAccessibleRole() == AccessibleRole::Label && (style_ & style::StaticNoPrefix)) return text;
  // The '&' of a mnemonic is not read out; "&&" is one ampersand.
  std::string name;
  // For example, "Save && &Exit" becomes "Save & Exit", and a lone trailing '&' is dropped.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      name += '&';
      ++i;
    }
  }
  return name;
}

void Window::SetAccessibleName(std::string name) {
  accessibleName_ = std::move(name);
  // Before creation the name is only stored.
  if (IsCreated()) desktop_->backend_->AccessibleChanged(*this);
}

bool Window::FocusCuesShown() const {
  const Window* top = this;
  while (top->parent_) top = top->parent_;
  // The cues flag lives on the top-level only.
  return top->focusCues_;
}

void Window::ShowFocusCues() {
  Window* top = TopLevel();
  if (top->focusCues_) return;
  top->focusCues_ = true;
  if (Window* f = desktop_ ? desktop_->Focus() : nullptr) {
    // Only a focused window in this top-level repaints, so its focus ring appears.
    if (f->TopLevel() == top) f->Invalidate();
  }
}

void Window::SetFocus() {
  if (IsCreated()) desktop_->SetFocusTo(this);
}

bool Window::HasFocus() const { return IsCreated() && desktop_->focus_ == Handle(); }

bool Window::FocusInTree() const {
  // Walks from the focused window up through its parents.
  for (Window* f = desktop_->Focus(); f; f = f->parent_) {
    if (f == this) return true;
  }
  return false;
}

void Window::SetCapture() {
  if (IsCreated()) desktop_->SetCaptureTo(this);
}

void Window::ReleaseCapture() {
  // Only the holder releases, so another window's capture is never ended.
  if (HasCapture()) desktop_->SetCaptureTo(nullptr);
}

bool Window::HasCapture() const { return IsCreated() && desktop_->capture_ == Handle(); }

bool Window::TrackMouseLeave() { return IsCreated() && desktop_->TrackLeave(*this, true); }

bool Window::CancelMouseLeave() { return IsCreated() && desktop_->TrackLeave(*this, false); }

void Window::SetTimer(uint32_t timerId, uint32_t intervalMs) {
  // Both timer calls are no-ops on an uncreated window.
  if (IsCreated()) desktop_->SetTimer(*this, timerId, intervalMs);
}

void Window::KillTimer(uint32_t timerId) {
  if (IsCreated()) desktop_->KillTimer(*this, timerId);
}

}  // namespace platform::ui
