#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/accessible.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/constants.h"
#include "platform/ui/message.h"
#include "platform/ui/region.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Desktop;

// What a new window is made with.
struct CreateParams {
  int id = 0;
  // Child: in the parent's client coordinates. Top-level: in screen coordinates (client area).
  Rect rect;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string text;
  std::shared_ptr<const Font> font;
};

// A window: a node of the window tree with its own message handling. Subclasses override
// WindowProc, handle the messages they care about and pass the rest to their base class's
// WindowProc (the default handling). Unless a function says otherwise it must be called on the
// user-interface thread (the thread that owns the Desktop).
class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // --- Life ---
  // Creates a child window of parent; false if the parent is not created.
  bool CreateChild(Window& parent, const CreateParams& params);
  // Creates a top-level window on the desktop, optionally owned by another top-level window.
  bool CreateTopLevel(Desktop& desktop, Window* owner, const CreateParams& params);
  // Destroys the window and its children (Destroy is sent first, children before parents).
  void DestroyWindow();
  // True between creation and destruction. Any thread.
  bool IsCreated() const { return handle_.load() != 0; }
  // A number that names the window while it exists; 0 when not created. Any thread.
  uint32_t Handle() const { return handle_.load(); }

  // --- Messages ---
  // The window's message handler; the base class implementation is the default handling.
  virtual intptr_t WindowProc(Message& m);
  // Sees input messages before they are dispatched (to this window or a descendant); true consumes them.
  virtual bool PreTranslateMessage(Message& m);
  // Sends a message and returns the answer. Any thread: from another thread, text and state
  // messages that a control can answer under its own lock are answered at once; every other
  // message is posted and 0 returned, so no caller ever waits for the user-interface thread.
  intptr_t Send(Message& m);
  intptr_t SendMessage(MessageId id, uint64_t wParam = 0, int64_t lParam = 0);
  // Queues a message for the user-interface thread. Any thread. False if the window is not created.
  bool Post(Message m);
  bool PostMessage(MessageId id, uint64_t wParam = 0, int64_t lParam = 0);

  // --- Tree and geometry ---
  Window* Parent() const { return parent_; }
  Window* Owner() const { return owner_; }
  // The top-level window this window belongs to (itself for a top-level).
  Window* TopLevel();
  const std::vector<Window*>& Children() const { return children_; }
  Desktop* GetDesktop() const { return desktop_; }
  bool IsTopLevel() const { return IsCreated() && parent_ == nullptr; }
  int Id() const { return id_; }
  // Finds a direct child by id.
  Window* ChildById(int id) const;
  // The rectangle in the parent's client coordinates (screen coordinates for a top-level).
  Rect WindowRectInParent() const { return rect_; }
  // (0, 0, width, height).
  Rect ClientRect() const { return {0, 0, rect_.Width(), rect_.Height()}; }
  // The window's rectangle in screen coordinates.
  Rect ScreenRect() const;
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;
  // Moves and resizes; repaint invalidates the old and new areas. No effect when nothing changes.
  void MoveWindow(int x, int y, int cx, int cy, bool repaint = true);
  // Moves and/or resizes as swp:: flags say (z-order is not changed by this layer).
  void SetWindowPos(int x, int y, int cx, int cy, uint32_t flags);

  // --- Style and state ---
  // Any thread.
  uint32_t Style() const { return style_.load(); }
  uint32_t ExStyle() const { return exStyle_; }
  // Changes style bits (remove first, then add).
  void ModifyStyle(uint32_t remove, uint32_t add);
  void ModifyExStyle(uint32_t remove, uint32_t add);
  // Shows, hides, minimises or restores; returns whether it was visible. Any thread.
  bool ShowWindow(Show cmd);
  // Visible flag of this window and all its ancestors (a minimised top-level counts as visible).
  bool IsWindowVisible() const;
  bool IsMinimized() const { return minimized_; }
  // Enables or disables input; returns whether it was disabled.
  bool EnableWindow(bool enable);
  bool IsWindowEnabled() const { return !(style_ & style::Disabled); }
  // Brings a top-level window to the front and gives it the keyboard. Any thread.
  void SetForegroundWindow();

  // --- Text and font ---
  // Sets the text (through msg::SetText). Any thread.
  void SetWindowText(const std::string& text);
  // The text (through msg::GetText). Any thread.
  std::string GetWindowText();
  // Sets the font (through msg::SetFont).
  void SetFont(std::shared_ptr<const Font> font, bool redraw = true);
  // The font (through msg::GetFont); null means the default dialog font.
  std::shared_ptr<const Font> GetFont();

  // --- Painting ---
  // Marks the whole client area for repainting. Any thread.
  void Invalidate(bool erase = true);
  // Marks part of the client area for repainting. Any thread.
  void InvalidateRect(const Rect& r, bool erase = true);
  // Paints now whatever is invalid in this window's top-level window.
  void UpdateWindow();
  // Sets the region that clips painting and hit testing (window coordinates); nullopt removes it.
  void SetWindowRgn(std::optional<Region> region, bool redraw = true);
  const std::optional<Region>& WindowRgn() const { return region_; }
  // Sets the top-level window's icon.
  void SetIcon(std::shared_ptr<const Bitmap> icon);
  std::shared_ptr<const Bitmap> Icon() const { return icon_; }

  // --- Input ---
  // Gives the keyboard focus to this window (kill-focus to the old one, set-focus to this one).
  void SetFocus();
  bool HasFocus() const;
  // Sends all mouse input to this window until released.
  void SetCapture();
  bool HasCapture() const;
  // Ends this window's capture, if it has it.
  void ReleaseCapture();
  // Asks for one msg::MouseLeave when the mouse leaves the window; false if not created.
  bool TrackMouseLeave();
  // Cancels a pending leave request; false if none was pending.
  bool CancelMouseLeave();
  // Starts a timer that sends msg::Timer with wParam = timerId every intervalMs.
  void SetTimer(uint32_t timerId, uint32_t intervalMs);
  void KillTimer(uint32_t timerId);

  // --- Accessibility ---
  // What the window is to assistive technologies. The base: a frame for an unowned top-level, a
  // dialog for an owned one, None for a child.
  virtual AccessibleRole GetAccessibleRole() const;
  // The name they read: the one given to SetAccessibleName, else the text without '&' prefixes.
  std::string AccessibleName();
  // Names a window whose text says nothing (a picture button); empty goes back to the text.
  void SetAccessibleName(std::string name);
  // The value of a range control; none for others.
  virtual std::optional<AccessibleValue> GetAccessibleValue() const { return std::nullopt; }
  // The name of the default action ("press", "jump"), empty when the window has none.
  virtual std::string AccessibleActionName() const { return {}; }
  // Queues the default action as the user's own click would do it; false when there is none or the
  // window is disabled or hidden.
  virtual bool DoAccessibleAction() { return false; }
  // Keyboard focus cues (focus rings) show once the keyboard moved the focus in this top-level.
  bool FocusCuesShown() const;
  void ShowFocusCues();

 protected:
  // Brush the default msg::EraseBackground fills the client area with (hollow: no fill).
  virtual Brush BackgroundBrush() const { return Brush::Hollow(); }
  // msg::EraseBackground: fills the client area with BackgroundBrush.
  virtual void EraseBackground(Dc& dc);
  // msg::Paint, after the background: draws the window itself (its children paint after it). The
  // base draws nothing.
  virtual void Paint(Dc& dc) { (void)dc; }
  // Answers a message sent from another thread when the window can do so under its own lock;
  // true when answered. The base class answers SetText, GetText and GetTextLength.
  virtual bool AnswerFromAnyThread(Message& m, intptr_t& result);
  // Called once the object is bound to a window: after creation (before msg::Create is sent), or
  // after it took over a template control's window (DataExchange::Control).
  virtual void OnCreated() {}
  // Copies the state of a control whose window this object takes over (the base copies nothing).
  virtual void CopyControlState(Window& from) { (void)from; }
  // The stored text, read under the text lock. Any thread.
  std::string StoredText() const;
  void StoreText(std::string text);

 private:
  friend class Desktop;
  friend class Dialog;
  friend class DataExchange;
  bool CreateCommon(Desktop& desktop, Window* parent, Window* owner, const CreateParams& params);
  void DestroyTree();
  bool OnUiThread() const;
  // Takes over another window's place in the tree and its state (the other is destroyed).
  void TakeOver(Window& other);
  Point OffsetInTopLevel() const;
  bool FocusInTree() const;

  std::atomic<uint32_t> handle_{0};
  Desktop* desktop_ = nullptr;
  Window* parent_ = nullptr;
  Window* owner_ = nullptr;
  std::vector<Window*> children_;
  int id_ = 0;
  Rect rect_;
  // Changed on the user-interface thread only; atomic because ShowWindow, which may be called from
  // any thread, answers with the visible flag at once.
  std::atomic<uint32_t> style_{0};
  uint32_t exStyle_ = 0;
  bool minimized_ = false;
  std::shared_ptr<const Font> font_;
  std::optional<Region> region_;
  std::shared_ptr<const Bitmap> icon_;
  std::string accessibleName_;
  bool focusCues_ = false;
  mutable std::mutex textMutex_;
  std::string text_;  // guarded by textMutex_
};

}  // namespace platform::ui
