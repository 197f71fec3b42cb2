#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/region.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/window.h"

namespace platform::ui {

enum class MouseButton { None, Left, Right, Middle };

// A pointer event from the backend or a test.
struct MouseInput {
  enum class Kind { Move, Press, Release, Leave };
  Kind kind = Kind::Move;
  MouseButton button = MouseButton::None;
  // Screen coordinates of the pointer.
  Point screen;
  // When non-zero, the top-level window the event belongs to, with the point in its client area.
  uint32_t topHandle = 0;
  Point client;
  // mk::Shift and mk::Control.
  uint32_t modifiers = 0;
  // Event time in milliseconds (double clicks); 0 takes the current time.
  uint32_t timeMs = 0;
};

// A key event: vk:: code, for the focused window of a top-level (or of the foreground window).
struct KeyInput {
  bool down = true;
  int vk = 0;
  uint32_t topHandle = 0;
  uint32_t modifiers = 0;
};

// The window system of one user-interface thread: window registry, message queue and loop,
// painting, input routing, focus, capture, timers and tray icons, over a Backend that presents
// the top-level windows. Made on the user-interface thread, which runs its loops.
class Desktop {
 public:
  explicit Desktop(std::unique_ptr<Backend> backend);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The desktop of the calling user-interface thread, or null.
  static Desktop* ForThisThread();
  bool IsUiThread() const { return std::this_thread::get_id() == uiThread_; }
  Backend& GetBackend() { return *backend_; }

  // --- Loop (user-interface thread) ---
  // Runs queued work, timers and painting until done() is true; waits without spinning when idle.
  // With a time limit, returns done() when it runs out.
  bool RunUntil(const std::function<bool()>& done,
                std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Runs everything that is ready (queued work, due timers, painting) and returns without waiting.
  void RunUntilIdle();

  // --- Queue (any thread) ---
  // Runs fn on the user-interface thread with the window, if it still exists then.
  void PostTask(uint32_t windowHandle, std::function<void(Window&)> fn);
  // Runs fn on the user-interface thread.
  void PostTask(std::function<void()> fn);

  // --- Input (any thread; queued and routed on the user-interface thread) ---
  void InjectMouse(const MouseInput& input);
  void InjectKey(const KeyInput& input);
  // A mouse message on a tray icon (msg::LButtonDown, msg::MouseMove...): posts its callback.
  void InjectTrayMouse(uint64_t trayKey, MessageId mouseMessage);

  // --- Queries (user-interface thread) ---
  Window* FromHandle(uint32_t handle) const;
  Window* Focus() const { return FromHandle(focus_); }
  Window* Capture() const { return FromHandle(capture_); }
  Point CursorPos() const { return cursor_; }
  Rect WorkArea() const { return backend_->WorkArea(); }
  // The deepest visible, enabled window under a screen point whose hit test is not transparent.
  Window* WindowFromPoint(Point screen);
  // Top-level windows from bottom to top.
  std::vector<Window*> TopLevels() const;
  // The pixels of a top-level window's client area as last painted.
  const Bitmap* BackingBitmap(const Window& top) const;
  // Shows the wait cursor until the matching EndWaitCursor.
  void BeginWaitCursor();
  void EndWaitCursor();
  // Backend report: a top-level window was moved or resized by the user or window manager.
  void TopLevelConfigured(uint32_t handle, const Rect& screenRect);
  // Backend report: the window manager asked to close a top-level window (msg::Close is sent).
  void TopLevelCloseRequested(uint32_t handle);
  // Backend report: a top-level window was minimised or restored by the user.
  void TopLevelMinimizedChanged(uint32_t handle, bool minimized);

  // True when the window system gives the top-level the keyboard. User-interface thread.
  bool IsActiveTopLevel(Window& top) { return backend_->TopLevelActive(top); }
  // Proof of the user's latest action here, for another copy whose window is to take the focus for
  // it; empty when the window system has none. User-interface thread.
  std::string ActivationToken() { return backend_->ActivationToken(); }
  // Such proof from another copy: the next top-level shown or raised takes the focus with it.
  // User-interface thread.
  void AcceptActivationToken(const std::string& token) { backend_->AcceptActivationToken(token); }
  // Shows a desktop notification; onDefault runs on the user-interface thread if the user picks its
  // default action. User-interface thread.
  void ShowNotification(const DesktopNotification& n, std::function<void()> onDefault) {
    backend_->ShowNotification(n, std::move(onDefault));
  }

  // --- Tray (any thread) ---
  // The tray host now; any thread.
  TrayHost CurrentTrayHost() const { return trayHost_.load(); }
  // Backend report (user-interface thread): the tray host changed; every top-level hears of it.
  void SetTrayHost(TrayHost host);
  bool NotifyTray(TrayAction action, const TrayIconData& data);
  std::vector<std::pair<uint64_t, TrayIconState>> TrayIcons() const;
  static uint64_t TrayKey(uint32_t windowHandle, uint32_t id) { return (uint64_t(windowHandle) << 32) | id; }

 private:
  friend class Window;

  struct TopLevelState {
    Bitmap backing;
    Region dirty;
  };
  struct Timer {
    uint32_t handle;
    uint32_t id;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point next;
  };
  struct LastPress {
    uint32_t handle = 0;
    MouseButton button = MouseButton::None;
    uint32_t timeMs = 0;
    Point screen;
  };
  struct Drag {
    uint32_t topHandle = 0;
    Point startScreen;
    Rect startRect;
  };

  // Window bookkeeping, called by Window.
  uint32_t Register(Window& w);
  void Unregister(Window& w);
  void Rebind(uint32_t handle, Window& w);
  void AddTopLevel(Window& w);
  void RemoveTopLevel(Window& w);
  void ResizeBacking(Window& top);
  void InvalidateWindow(Window& w, const Rect& clientRect);
  void PaintTopLevel(Window& top);
  void PaintTree(Window& w, Bitmap& backing, const Region& dirty, const Region& parentClip, Point offset);
  void SetFocusTo(Window* w);
  void SetCaptureTo(Window* w);
  bool TrackLeave(Window& w, bool track);
  void SetTimer(Window& w, uint32_t id, uint32_t intervalMs);
  void KillTimer(Window& w, uint32_t id);
  void Raise(Window& top);

  bool RunOneQueued();
  bool RunDueTimers();
  bool PaintPending();
  std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;
  void Enqueue(std::function<void()> fn);

  void RouteMouse(const MouseInput& input);
  void RouteKey(const KeyInput& input);
  Window* TopLevelAt(Point screen) const;
  void HitCandidates(Window& w, Point screen, std::vector<Window*>& out) const;
  Window* HitTarget(Window& top, Point screen, int& hitCode);
  void UpdateHot(Window* under);
  bool Dispatch(Window& target, Message& m);
  void UpdateCursor(Window& target, int hitCode, MessageId mouseMessage);

  std::unique_ptr<Backend> backend_;
  std::thread::id uiThread_;

  mutable std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;  // guarded by queueMutex_

  // The rest is touched on the user-interface thread only.
  std::unordered_map<uint32_t, Window*> windows_;
  uint32_t nextHandle_ = 1;
  std::vector<uint32_t> topLevels_;  // bottom to top
  std::unordered_map<uint32_t, TopLevelState> topState_;
  uint32_t focus_ = 0;
  uint32_t capture_ = 0;
  uint32_t hot_ = 0;
  std::set<uint32_t> leaveTracked_;
  std::vector<Timer> timers_;
  LastPress lastPress_;
  std::optional<Drag> drag_;
  Point cursor_;
  int waitCursor_ = 0;

  std::atomic<TrayHost> trayHost_{TrayHost::None};
  mutable std::mutex trayMutex_;
  std::map<uint64_t, TrayIconState> tray_;  // guarded by trayMutex_
};

}  // namespace platform::ui
