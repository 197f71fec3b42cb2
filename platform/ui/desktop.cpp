/*
 * Serves as the per-thread hub of a windowing layer: it maps numeric handles to Window objects,
 * keeps top-level windows in z-order with the last handle topmost, and owns each top-level's
 * backing bitmap and dirty region. Work enters through a mutex-guarded task queue. RunUntil drains
 * it on the loop thread one unit at a time, trying queued tasks, then due timers, then one pending
 * paint, before waiting on the backend. Mouse and key input is queued, hit-tested, routed to
 * capture or focus, and dispatched through PreTranslateMessage. Because handlers may destroy
 * windows, handles rather than pointers are held across calls and looked up again afterwards. Tray
 * icon state lives under its own mutex and reaches the backend through posted tasks.
 */
#include "platform/ui/desktop.h"

#include <algorithm>

namespace platform::ui {

namespace {

// The desktop the constructor registered on this thread; the destructor clears it only if no later
// desktop replaced it.
thread_local Desktop* tCurrent = nullptr;

// A second press counts as a double click when it comes within 500 ms of the first and within 4
// pixels on each axis.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

// Truncated to 32 bits, so it wraps; the unsigned subtraction in RouteMouse still gives the right
// elapsed time across a wrap.
uint32_t NowMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A press of MouseButton::None maps to msg::Null, which RouteMouse drops; dbl matters only for
// presses.
MessageId MouseMessage(MouseInput::Kind kind, MouseButton b, bool dbl) {
  if (kind == MouseInput::Kind::Move) return msg::MouseMove;
  const bool down = kind == MouseInput::Kind::Press;
  switch (b) {
    case MouseButton::Left: return down ? (dbl ? msg::LButtonDblClk : msg::LButtonDown) : msg::LButtonUp;
    case MouseButton::Right: return down ? (dbl ? msg::RButtonDblClk : msg::RButtonDown) : msg::RButtonUp;
    case MouseButton::Middle: return down ? (dbl ? msg::MButtonDblClk : msg::MButtonDown) : msg::MButtonUp;
    case MouseButton::None: break;
  }
  return msg::Null;
}

}  // namespace

Desktop::Desktop(std::unique_ptr<Backend> backend) : backend_(std::move(backend)), uiThread_(std::this_thread::get_id()) {
  // Installed before Attach, so the backend can already find this desktop through ForThisThread.
  tCurrent = this;
  backend_->Attach(*this);
}

Desktop::~Desktop() {
  // Windows still alive lose their desktop here; destroy them while it exists.
  while (!topLevels_.empty()) {
    // The loop ends only as each DestroyWindow takes its handle off topLevels_ through
    // RemoveTopLevel; a handle whose window is already gone is popped directly.
    Window* w = FromHandle(topLevels_.back());
    if (w) w->DestroyWindow();
    else topLevels_.pop_back();
  }
  if (tCurrent == this) tCurrent = nullptr;
}

Desktop* Desktop::ForThisThread() { return tCurrent; }

// ---------------------------------------------------------------- registry

uint32_t Desktop::Register(Window& w) {
  // Handle 0 stands for "none", which FromHandle maps to null.
  const uint32_t h = nextHandle_++;
  windows_[h] = &w;
  return h;
}

// Points an existing handle at another Window object, so holders of the handle reach the new
// object.
void Desktop::Rebind(uint32_t handle, Window& w) { windows_[handle] = &w; }

void Desktop::Unregister(Window& w) {
  // Every per-handle reference is dropped so later lookups cannot return the departing window; the
  // grab is released on the top-level while the window is still registered.
  const uint32_t h = w.Handle();
  if (focus_ == h) focus_ = 0;
  if (capture_ == h) {
    capture_ = 0;
    backend_->GrabPointer(*w.TopLevel(), false);
  }
  if (hot_ == h) hot_ = 0;
  leaveTracked_.erase(h);
  std::erase_if(timers_, [h](const Timer& t) { return t.handle == h; });
  if (lastPress_.handle == h) lastPress_ = {};
  windows_.erase(h);
  {
    // tray_ is shared with other threads; each icon of this window is withdrawn from the backend
    // before its entry goes.
    std::lock_guard lock(trayMutex_);
    for (auto it = tray_.begin(); it != tray_.end();) {
      if (it->second.windowHandle == h) {
        backend_->TrayIconChanged(it->first, nullptr);
        it = tray_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

Window* Desktop::FromHandle(uint32_t handle) const {
  if (handle == 0) return nullptr;
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second;
}

void Desktop::AddTopLevel(Window& w) {
  topLevels_.push_back(w.Handle());
  // Creates the default state entry; ResizeBacking does nothing without one, so this must come
  // first.
  topState_[w.Handle()];
  ResizeBacking(w);
  backend_->TopLevelCreated(w);
}

void Desktop::RemoveTopLevel(Window& w) {
  const uint32_t h = w.Handle();
  // A caption drag of this window ends here, or RouteMouse would keep tracking a handle that no
  // longer exists.
  backend_->TopLevelDestroyed(w);
  std::erase(topLevels_, h);
  topState_.erase(h);
  if (drag_ && drag_->topHandle == h) drag_.reset();
}

std::vector<Window*> Desktop::TopLevels() const {
  std::vector<Window*> out;
  for (uint32_t h : topLevels_) {
    if (Window* w = FromHandle(h)) out.push_back(w);
  }
  return out;
}

const Bitmap* Desktop::BackingBitmap(const Window& top) const {
  auto it = topState_.find(top.Handle());
  return it == topState_.end() ? nullptr : &it->second.backing;
}

void Desktop::ResizeBacking(Window& top) {
  auto it = topState_.find(top.Handle());
  if (it == topState_.end()) return;
  const Rect r = top.ClientRect();
  // The backing is at least 1x1 even for an empty client rect, at the backend's device scale; the
  // whole client becomes dirty because the new bitmap is blank.
  it->second.backing = Bitmap(std::max(r.Width(), 1), std::max(r.Height(), 1), backend_->DeviceScale());
  it->second.dirty = Region(r);
}

void Desktop::Raise(Window& top) {
  const uint32_t h = top.Handle();
  // Moving the handle to the back makes it topmost for hit testing and for TopLevelAt.
  std::erase(topLevels_, h);
  topLevels_.push_back(h);
  backend_->TopLevelRaised(top);
}

void Desktop::TopLevelConfigured(uint32_t handle, const Rect& screenRect) {
  Window* w = FromHandle(handle);
  // Children are ignored, and so is a report that matches the current rect.
  if (!w || w->Parent() || w->rect_ == screenRect) return;
  // Example: {0, 0, 100, 50} to {10, 0, 110, 50} keeps 100x50, so only msg::Move is sent and the
  // backing is kept.
  const bool resized = w->rect_.Width() != screenRect.Width() || w->rect_.Height() != screenRect.Height();
  w->rect_ = screenRect;
  if (resized) {
    ResizeBacking(*w);
    w->SendMessage(msg::Size, 0, MakeLParam(screenRect.Width(), screenRect.Height()));
  }
  w->SendMessage(msg::Move, 0, MakeLParam(screenRect.left, screenRect.top));
}

void Desktop::TopLevelCloseRequested(uint32_t handle) {
  if (Window* w = FromHandle(handle)) w->SendMessage(msg::Close);
}

void Desktop::TopLevelMinimizedChanged(uint32_t handle, bool minimized) {
  // Only the flag changes; PaintPending and TopLevelAt skip minimized windows.
  if (Window* w = FromHandle(handle)) w->minimized_ = minimized;
}

// ---------------------------------------------------------------- queue and loop

void Desktop::Enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(fn));
  }
  // The wake comes after the lock is released, so a woken loop never blocks on this mutex.
  backend_->Wake();
}

void Desktop::PostTask(std::function<void()> fn) { Enqueue(std::move(fn)); }

void Desktop::PostTask(uint32_t windowHandle, std::function<void(Window&)> fn) {
  Enqueue([this, windowHandle, fn = std::move(fn)]() {
    // The window is looked up when the task runs; if it was destroyed meanwhile, the task does
    // nothing.
    if (Window* w = FromHandle(windowHandle)) fn(*w);
  });
}

bool Desktop::RunOneQueued() {
  std::function<void()> fn;
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) return false;
    fn = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs outside the lock, so the task may enqueue further work without deadlock.
  fn();
  return true;
}

// Fires at most one due timer per call, so the loop can interleave tasks and painting.
bool Desktop::RunDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (timers_[i].next <= now) {
      // A copy, because the handler may set or kill timers and reshape timers_.
      Timer t = timers_[i];
      // Rescheduled from now rather than from the missed deadline, so a late loop gets one tick
      // instead of a burst.
      timers_[i].next = now + t.interval;
      if (Window* w = FromHandle(t.handle)) w->SendMessage(msg::Timer, t.id);
      return true;
    }
  }
  return false;
}

// Empty when no timers exist, letting Wait block with no deadline.
std::optional<std::chrono::steady_clock::time_point> Desktop::NextDeadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const Timer& t : timers_) {
    if (!next || t.next < *next) next = t.next;
  }
  return next;
}

bool Desktop::PaintPending() {
  // Iterates a copy because painting may create or destroy top-levels; at most one window is
  // painted per call.
  for (uint32_t h : std::vector<uint32_t>(topLevels_)) {
    Window* w = FromHandle(h);
    auto it = topState_.find(h);
    if (w && it != topState_.end() && !it->second.dirty.Empty() && w->IsWindowVisible() && !w->IsMinimized()) {
      PaintTopLevel(*w);
      return true;
    }
  }
  return false;
}

bool Desktop::RunUntil(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit) {
  // Example: with a 100 ms limit and the next timer due in 300 ms, Wait gets the limit's end as
  // its deadline.
  const auto end = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
  while (!done()) {
    // The limit holds even when work never runs out, e.g. a task that keeps posting itself.
    if (end && std::chrono::steady_clock::now() >= *end) return done();
    // One unit of work per pass, so done() is rechecked after each.
    if (RunOneQueued() || RunDueTimers() || PaintPending()) continue;
    auto deadline = NextDeadline();
    if (end && (!deadline || *end < *deadline)) deadline = end;
    backend_->Wait(deadline);
  }
  return true;
}

void Desktop::RunUntilIdle() {
  // Never waits: it returns once no task, due timer or paint remains, and a task that keeps
  // posting itself keeps it running.
  while (RunOneQueued() || RunDueTimers() || PaintPending()) {
  }
}

// ---------------------------------------------------------------- painting

void Desktop::InvalidateWindow(Window& w, const Rect& clientRect) {
  // Whatever changes a window's looks may change what assistive technologies read of it.
  backend_->AccessibleChanged(w);
  // Clip to the window and each ancestor, in top-level coordinates.
  Rect r = clientRect.Intersect(w.ClientRect());
  // Example: a child at (10, 20) turns client {0, 0, 5, 5} into {10, 20, 15, 25}, which is then
  // cut to the parent's client area; the walk stops once nothing remains.
  for (Window* c = &w; c->parent_ && !r.Empty(); c = c->parent_) {
    r = r.Offset(c->rect_.left, c->rect_.top).Intersect(c->parent_->ClientRect());
  }
  if (r.Empty()) return;
  auto it = topState_.find(w.TopLevel()->Handle());
  if (it == topState_.end()) return;
  it->second.dirty.Add(r);
  // Many small rectangles cost more to clip against than one that holds them all.
  if (it->second.dirty.Rects().size() > 32) it->second.dirty = Region(it->second.dirty.Bounds());
}

void Desktop::PaintTopLevel(Window& top) {
  auto it = topState_.find(top.Handle());
  if (it == topState_.end() || it->second.dirty.Empty() || !top.IsWindowVisible()) return;
  // The dirty region is taken and cleared before painting, so invalidations made by paint handlers
  // land in a fresh region for a later pass.
  Region dirty = std::move(it->second.dirty);
  it->second.dirty = Region();
  const Rect client = top.ClientRect();
  PaintTree(top, it->second.backing, dirty, Region(client), {0, 0});
  // The paint handlers may have destroyed the window.
  if (FromHandle(top.Handle()) == &top) backend_->TopLevelPresent(top, dirty.Bounds().Intersect(client));
}

void Desktop::PaintTree(Window& w, Bitmap& backing, const Region& dirty, const Region& parentClip, Point offset) {
  const uint32_t h = w.Handle();
  const Rect area = Rect::FromSize(offset.x, offset.y, w.rect_.Width(), w.rect_.Height());
  // The clip is the window's area, or its shape region shifted to backing coordinates, cut by
  // every ancestor's clip.
  Region clip = w.region_ ? w.region_->Offset(offset.x, offset.y).Intersect(area) : Region(area);
  clip = clip.Intersect(parentClip);
  // Only the dirty part is painted here, but children inherit the full clip and intersect it with
  // dirty themselves.
  const Region paintClip = clip.Intersect(dirty);
  if (paintClip.Empty()) return;
  {
    Dc dc(&backing, offset, paintClip);
    // Erase and paint share one Dc, so both draw through the same origin and clip.
    Message erase(msg::EraseBackground);
    erase.dc = &dc;
    w.WindowProc(erase);
    if (FromHandle(h) != &w) return;
    Message paint(msg::Paint);
    paint.dc = &dc;
    w.WindowProc(paint);
    if (FromHandle(h) != &w) return;
  }
  // Handles are snapshotted because paint handlers may change children_; later children paint over
  // earlier ones, matching the reverse order HitCandidates searches.
  std::vector<uint32_t> children;
  for (Window* c : w.children_) children.push_back(c->Handle());
  for (uint32_t ch : children) {
    Window* c = FromHandle(ch);
    // Skips children destroyed, reparented or hidden while earlier windows painted.
    if (!c || c->parent_ != &w || !(c->style_ & style::Visible)) continue;
    PaintTree(*c, backing, dirty, clip, {offset.x + c->rect_.left, offset.y + c->rect_.top});
  }
}

// ---------------------------------------------------------------- focus, capture, leave, timers

void Desktop::SetFocusTo(Window* w) {
  const uint32_t next = w ? w->Handle() : 0;
  // Nothing is sent when focus does not move.
  if (next == focus_) return;
  const uint32_t old = focus_;
  focus_ = next;
  if (Window* o = FromHandle(old)) o->SendMessage(msg::KillFocus, next);
  // A KillFocus handler may already have moved focus elsewhere through its own SetFocusTo; then
  // this change sends no SetFocus and no backend notice.
  if (focus_ == next) {
    if (Window* n = FromHandle(next)) n->SendMessage(msg::SetFocus, old);
    backend_->FocusChanged(FromHandle(old), FromHandle(focus_));
  }
}

void Desktop::SetCaptureTo(Window* w) {
  const uint32_t next = w ? w->Handle() : 0;
  if (next == capture_) return;
  const uint32_t old = capture_;
  capture_ = next;
  Window* oldTop = FromHandle(old) ? FromHandle(old)->TopLevel() : nullptr;
  Window* newTop = w ? w->TopLevel() : nullptr;
  // The pointer grab moves only when capture crosses to another top-level; capture moving within
  // one top-level keeps the grab.
  if (oldTop && oldTop != newTop) backend_->GrabPointer(*oldTop, false);
  if (newTop && oldTop != newTop) backend_->GrabPointer(*newTop, true);
  // The losing window learns which handle took capture (0 when released).
  if (Window* o = FromHandle(old)) o->SendMessage(msg::CaptureChanged, next);
}

bool Desktop::TrackLeave(Window& w, bool track) {
  const uint32_t h = w.Handle();
  // Returns whether the window was being tracked.
  if (!track) return leaveTracked_.erase(h) > 0;
  if (hot_ != h) {
    // The pointer is not over the window: the leave is due at once.
    w.PostMessage(msg::MouseLeave);
    return true;
  }
  // Tracked until UpdateHot sees the pointer over another window.
  leaveTracked_.insert(h);
  return true;
}

void Desktop::SetTimer(Window& w, uint32_t id, uint32_t intervalMs) {
  KillTimer(w, id);
  // Clamped to 1 ms, so an interval of 0 cannot make the timer due on every pass; the same id
  // replaces any existing timer.
  const auto interval = std::chrono::milliseconds(std::max<uint32_t>(intervalMs, 1));
  timers_.push_back({w.Handle(), id, interval, std::chrono::steady_clock::now() + interval});
  // Wakes a waiting loop so it recomputes its deadline with this timer.
  backend_->Wake();
}

void Desktop::KillTimer(Window& w, uint32_t id) {
  const uint32_t h = w.Handle();
  std::erase_if(timers_, [h, id](const Timer& t) { return t.handle == h && t.id == id; });
}

void Desktop::BeginWaitCursor() {
  // A nesting counter: only the first Begin and the last End change cursors, and an End without a
  // Begin is ignored.
  if (waitCursor_++ == 0) {
    for (Window* w : TopLevels()) backend_->SetCursor(*w, Cursor::Wait);
  }
}

void Desktop::EndWaitCursor() {
  if (waitCursor_ > 0 && --waitCursor_ == 0) {
    for (Window* w : TopLevels()) backend_->SetCursor(*w, Cursor::Arrow);
  }
}

// ---------------------------------------------------------------- input

void Desktop::InjectMouse(const MouseInput& input) {
  // Routing is deferred to the loop, so injected input is handled in order with other queued work.
  Enqueue([this, input]() { RouteMouse(input); });
}

void Desktop::InjectKey(const KeyInput& input) {
  Enqueue([this, input]() { RouteKey(input); });
}

Window* Desktop::TopLevelAt(Point screen) const {
  // Searches from the topmost down; a shape region is tested in window-relative coordinates.
  for (auto it = topLevels_.rbegin(); it != topLevels_.rend(); ++it) {
    Window* w = FromHandle(*it);
    if (!w || !w->IsWindowVisible() || w->IsMinimized()) continue;
    if (!w->rect_.Contains(screen)) continue;
    if (w->region_ && !w->region_->Contains({screen.x - w->rect_.left, screen.y - w->rect_.top})) continue;
    return w;
  }
  return nullptr;
}

// Works depth-first in reverse child order: the topmost child's subtree comes first, deepest
// window first, then any lower overlapping siblings, and the window itself last. Hidden or
// disabled children and everything under them are left out.
void Desktop::HitCandidates(Window& w, Point screen, std::vector<Window*>& out) const {
  const Point local = w.ScreenToClient(screen);
  for (auto it = w.children_.rbegin(); it != w.children_.rend(); ++it) {
    Window* c = *it;
    if (!(c->style_ & style::Visible) || !c->IsWindowEnabled()) continue;
    if (!c->rect_.Contains(local)) continue;
    if (c->region_ && !c->region_->Contains({local.x - c->rect_.left, local.y - c->rect_.top})) continue;
    HitCandidates(*c, screen, out);
  }
  out.push_back(&w);
}

Window* Desktop::HitTarget(Window& top, Point screen, int& hitCode) {
  std::vector<Window*> candidates;
  HitCandidates(top, screen, candidates);
  std::vector<uint32_t> handles;
  for (Window* c : candidates) handles.push_back(c->Handle());
  // Each candidate is asked in that order; hit::Transparent passes the point on to the next one.
  // Handles are used because a hit-test handler may destroy windows.
  for (uint32_t h : handles) {
    Window* c = FromHandle(h);
    if (!c) continue;
    const int code = int(c->SendMessage(msg::NcHitTest, 0, ParamFromPoint(screen)));
    if (code == hit::Transparent) continue;
    hitCode = code;
    return c;
  }
  // No candidate claimed the point.
  hitCode = hit::Nowhere;
  return nullptr;
}

Window* Desktop::WindowFromPoint(Point screen) {
  Window* top = TopLevelAt(screen);
  if (!top) return nullptr;
  int code = 0;
  return HitTarget(*top, screen, code);
}

void Desktop::UpdateHot(Window* under) {
  // 0 when the pointer is over no window, which makes every tracked window leave.
  const uint32_t h = under ? under->Handle() : 0;
  if (h == hot_) return;
  // Every tracked window that the pointer is no longer over gets its leave message.
  for (auto it = leaveTracked_.begin(); it != leaveTracked_.end();) {
    // Moving onto a child counts as leaving: the child covers that part of the parent.
    if (*it != h) {
      if (Window* w = FromHandle(*it)) w->PostMessage(msg::MouseLeave);
      it = leaveTracked_.erase(it);
    } else {
      ++it;
    }
  }
  hot_ = h;
}

bool Desktop::Dispatch(Window& target, Message& m) {
  const uint32_t h = target.Handle();
  m.target = &target;
  std::vector<uint32_t> chain;
  // The chain runs from the target outward through its ancestors, as handles, so a window
  // destroyed by a handler is detected.
  for (Window* w = &target; w; w = w->parent_) chain.push_back(w->Handle());
  for (uint32_t ch : chain) {
    Window* w = FromHandle(ch);
    // The first window whose PreTranslateMessage claims the message swallows it, and the target's
    // WindowProc never runs.
    if (w && w->PreTranslateMessage(m)) return false;
  }
  if (Window* t = FromHandle(h)) t->WindowProc(m);
  return true;
}

void Desktop::UpdateCursor(Window& target, int hitCode, MessageId mouseMessage) {
  // While a wait cursor is up, no window may replace it.
  if (waitCursor_ > 0) return;
  Window* top = target.TopLevel();
  // wParam carries the target handle and lParam the hit code and mouse message; a zero result
  // means no handler set a cursor, so the arrow is applied.
  if (!target.SendMessage(msg::SetCursor, target.Handle(), MakeLParam(hitCode, int(mouseMessage)))) {
    backend_->SetCursor(*top, Cursor::Arrow);
  }
}

void Desktop::RouteMouse(const MouseInput& in) {
  cursor_ = in.screen;
  // A zero timeMs is replaced by the current clock.
  const uint32_t time = in.timeMs ? in.timeMs : NowMs();

  // A window being dragged by its caption follows the pointer until the button is released.
  if (drag_) {
    Window* top = FromHandle(drag_->topHandle);
    if (top && in.kind == MouseInput::Kind::Move) {
      const Rect r = drag_->startRect;
      // Example: startRect left 100 and startScreen x 150, with the pointer now at 170, put the
      // window's left at 120.
      top->MoveWindow(r.left + in.screen.x - drag_->startScreen.x, r.top + in.screen.y - drag_->startScreen.y,
                      r.Width(), r.Height());
      return;
    }
    // A release, or a vanished window, ends the drag; any other input falls through to normal
    // routing.
    if (in.kind == MouseInput::Kind::Release || !top) {
      drag_.reset();
      return;
    }
  }

  if (in.kind == MouseInput::Kind::Leave) {
    // While captured, hot_ is left as it is even after the pointer leaves.
    if (!capture_) UpdateHot(nullptr);
    return;
  }

  Window* top = in.topHandle ? FromHandle(in.topHandle) : TopLevelAt(in.screen);
  if (top && in.topHandle) {
    // Trust the backend's client point over our idea of where the window is.
    const Point origin{in.screen.x - in.client.x, in.screen.y - in.client.y};
    if (origin.x != top->rect_.left || origin.y != top->rect_.top) {
      top->rect_ = Rect::FromSize(origin.x, origin.y, top->rect_.Width(), top->rect_.Height());
    }
  }
  int hitCode = hit::Nowhere;
  Window* under = nullptr;
  // A disabled top-level hit-tests to nothing, making every tracked window leave.
  if (top && top->IsWindowEnabled()) {
    under = HitTarget(*top, in.screen, hitCode);
  }
  UpdateHot(under);

  Window* target = Capture();
  if (target) {
    // The capturing window gets every message as client input, wherever the pointer is.
    hitCode = hit::Client;
  } else {
    target = under;
  }
  if (!target) return;
  // Without capture, a disabled top-level gets no mouse messages.
  if (!capture_ && !target->TopLevel()->IsWindowEnabled()) return;

  bool dbl = false;
  if (in.kind == MouseInput::Kind::Press) {
    const LastPress& lp = lastPress_;
    // Requires the same window and button, within time and distance; the unsigned time difference
    // stays correct across a wrap.
    dbl = lp.handle == target->Handle() && lp.button == in.button && time - lp.timeMs <= kDoubleClickMs &&
          std::abs(lp.screen.x - in.screen.x) <= kDoubleClickDistance &&
          std::abs(lp.screen.y - in.screen.y) <= kDoubleClickDistance;
    // A double click clears the record, so a third quick press starts a new click pair.
    lastPress_ = dbl ? LastPress{} : LastPress{target->Handle(), in.button, time, in.screen};
    Window* targetTop = target->TopLevel();
    // Any press raises its top-level unless it is already topmost.
    if (topLevels_.empty() || topLevels_.back() != targetTop->Handle()) Raise(*targetTop);
  }
  const MessageId id = MouseMessage(in.kind, in.button, dbl);
  if (id == msg::Null) return;

  if (hitCode == hit::Caption) {
    if (in.kind == MouseInput::Kind::Press && in.button == MouseButton::Left) {
      Window* t = target->TopLevel();
      // The backend may run the move itself; if it declines, the desktop tracks the drag in drag_
      // from the press position and the starting rect.
      if (!backend_->BeginMoveDrag(*t, in.screen, time)) drag_ = Drag{t->Handle(), in.screen, t->rect_};
    }
    UpdateCursor(*target, hitCode, id);
    return;
  }
  // Hit codes other than client and caption produce no message.
  if (hitCode != hit::Client) return;
  UpdateCursor(*target, hitCode, id);
  // The SetCursor handler may have destroyed the target.
  if (!FromHandle(target->Handle())) return;

  // Only Shift and Control pass through; the button flag is added on presses and moves but not on
  // releases.
  uint32_t keys = in.modifiers & (mk::Shift | mk::Control);
  if (in.kind == MouseInput::Kind::Press || id == msg::MouseMove) {
    if (in.button == MouseButton::Left) keys |= mk::LButton;
    if (in.button == MouseButton::Right) keys |= mk::RButton;
    if (in.button == MouseButton::Middle) keys |= mk::MButton;
  }
  Message m(id, keys, ParamFromPoint(target->ScreenToClient(in.screen)));
  Dispatch(*target, m);
}

void Desktop::RouteKey(const KeyInput& in) {
  // Keys go to the backend's window, or else to the topmost.
  Window* top = in.topHandle ? FromHandle(in.topHandle) : (topLevels_.empty() ? nullptr : FromHandle(topLevels_.back()));
  if (!top || !top->IsWindowEnabled()) return;
  Window* target = Focus();
  // Focus outside that top-level is ignored, and the top-level itself receives the key.
  if (!target || target->TopLevel() != top) target = top;
  Message m(in.down ? msg::KeyDown : msg::KeyUp, uint64_t(in.vk), 1);
  // lParam holds repeat count 1 in the low bits and the modifiers in the upper 32.
  m.lParam |= int64_t(in.modifiers) << 32;
  Dispatch(*target, m);
}

// ---------------------------------------------------------------- tray

bool Desktop::NotifyTray(TrayAction action, const TrayIconData& data) {
  if (!data.window || !data.window->IsCreated()) return false;
  // Icons are keyed by window handle and id, so one window may own several.
  const uint64_t key = TrayKey(data.window->Handle(), data.id);
  TrayIconState state{data.window->Handle(), data.id, data.callbackMessage, data.icon, data.tip};
  {
    std::lock_guard lock(trayMutex_);
    auto it = tray_.find(key);
    // Add fails on a duplicate, Modify and Delete fail on a missing key; a failure returns false
    // and notifies nothing.
    switch (action) {
      case TrayAction::Add:
        if (it != tray_.end()) return false;
        tray_.emplace(key, state);
        break;
      case TrayAction::Modify:
        if (it == tray_.end()) return false;
        it->second = state;
        break;
      case TrayAction::Delete:
        if (it == tray_.end()) return false;
        tray_.erase(it);
        break;
    }
  }
  // The backend learns the current state on the user-interface thread; by then it may have changed
  // again, so it is read afresh.
  PostTask([this, key]() {
    std::optional<TrayIconState> now;
    {
      std::lock_guard lock(trayMutex_);
      auto it = tray_.find(key);
      if (it != tray_.end()) now = it->second;
    }
    backend_->TrayIconChanged(key, now ? &*now : nullptr);
  });
  return true;
}

void Desktop::SetTrayHost(TrayHost host) {
  // Returns at once when the host is unchanged; otherwise each top-level hears of it through a
  // posted task, run by the loop.
  if (trayHost_.exchange(host) == host) return;
  for (uint32_t handle : topLevels_) {
    PostTask(handle, [host](Window& w) { w.SendMessage(msg::TrayHostChanged, uint64_t(host)); });
  }
}

std::vector<std::pair<uint64_t, TrayIconState>> Desktop::TrayIcons() const {
  std::lock_guard lock(trayMutex_);
  // A copy taken under the lock, so callers may iterate without holding it.
  return {tray_.begin(), tray_.end()};
}

void Desktop::InjectTrayMouse(uint64_t trayKey, MessageId mouseMessage) {
  // The state is copied out, so the lock is not held while posting.
  std::optional<TrayIconState> state;
  {
    std::lock_guard lock(trayMutex_);
    auto it = tray_.find(trayKey);
    if (it != tray_.end()) state = it->second;
  }
  if (!state) return;
  PostTask(state->windowHandle, [state = *state, mouseMessage](Window& w) {
    // The window's callback message carries the icon id in wParam and the mouse message in lParam;
    // it is skipped if the window is gone by then.
    w.SendMessage(state.callbackMessage, state.id, int64_t(mouseMessage));
  });
}

bool NotifyTrayIcon(TrayAction action, const TrayIconData& data) {
  // False when the icon has no window or the window belongs to no desktop.
  if (!data.window || !data.window->GetDesktop()) return false;
  return data.window->GetDesktop()->NotifyTray(action, data);
}

}  // namespace platform::ui
