#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/constants.h"
#include "platform/ui/notification.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Desktop;
class Window;
struct TrayIconState;

// What presents the desktop's top-level windows and feeds it input: the display toolkit, or nothing
// (headless). Every call but Wake comes from the user-interface thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // Called once, when the desktop is made.
  virtual void Attach(Desktop& desktop) { (void)desktop; }
  // Blocks until Wake is called, input arrives or the deadline passes.
  virtual void Wait(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // Ends a Wait, or makes the next one return at once. Any thread.
  virtual void Wake() = 0;
  // The screen's work area.
  virtual Rect WorkArea() const = 0;
  // Device pixels per logical pixel of the screen (2 on a high-density one); windows draw at it.
  virtual int DeviceScale() const { return 1; }

  virtual void TopLevelCreated(Window& w) { (void)w; }
  virtual void TopLevelDestroyed(Window& w) { (void)w; }
  // The visible or minimised state changed.
  virtual void TopLevelStateChanged(Window& w) { (void)w; }
  // The position or size changed.
  virtual void TopLevelMoved(Window& w) { (void)w; }
  virtual void TopLevelRaised(Window& w) { (void)w; }
  virtual void TopLevelTextChanged(Window& w) { (void)w; }
  virtual void TopLevelIconChanged(Window& w) { (void)w; }
  virtual void TopLevelShapeChanged(Window& w) { (void)w; }
  // Pixels of the backing bitmap changed inside dirty (client coordinates).
  virtual void TopLevelPresent(Window& w, const Rect& dirty) { (void)w; (void)dirty; }
  // Lets the user move the window from a press at a screen point; false if the desktop should do it.
  virtual bool BeginMoveDrag(Window& w, Point screen, uint32_t timeMs) { (void)w; (void)screen; (void)timeMs; return false; }
  // Routes all pointer input to this top-level (capture), or stops doing so.
  virtual void GrabPointer(Window& w, bool grab) { (void)w; (void)grab; }
  virtual void SetCursor(Window& w, Cursor c) { (void)w; (void)c; }
  // What assistive technologies see of a window may have changed: its name, value, state or its
  // visible children.
  virtual void AccessibleChanged(Window& w) { (void)w; }
  // The keyboard focus moved; either may be null.
  virtual void FocusChanged(Window* from, Window* to) { (void)from; (void)to; }
  // A tray icon was added, changed (state non-null) or deleted (state null).
  virtual void TrayIconChanged(uint64_t key, const TrayIconState* state) { (void)key; (void)state; }
  // True when the window system gives this top-level the keyboard (the user is looking at it).
  virtual bool TopLevelActive(Window& w) { (void)w; return true; }
  // Proof of the user's latest action in this program, for another program whose window is to take
  // the focus for it; empty when the window system has none.
  virtual std::string ActivationToken() { return {}; }
  // Such proof from another program, used when a top-level window is next shown or raised.
  virtual void AcceptActivationToken(const std::string& token) { (void)token; }
  // Shows a desktop notification; onDefault runs on the user-interface thread if the user picks it.
  virtual void ShowNotification(const DesktopNotification& n, std::function<void()> onDefault) {
    (void)n;
    (void)onDefault;
  }
};

}  // namespace platform::ui
