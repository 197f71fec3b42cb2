/*
 * Shows a tooltip for rectangles of other windows: the owner relays mouse and key messages to
 * RelayEvent, which looks up the tool under the pointer and records its index in pending_. It then
 * starts a one-shot show timer. When that timer fires, WindowProc calls ShowFor, which sizes the
 * window to the text and places it below the cursor, and then starts a hide timer. Clicks, keys,
 * leaving the window or moving off every tool call Hide, which cancels both timers. Paint draws a
 * framed box with the copy of the text taken when the tip was shown.
 */
#include "platform/ui/tooltip.h"

#include "platform/ui/desktop.h"

namespace platform::ui {

namespace {
constexpr uint32_t kShowTimer = 1;
constexpr uint32_t kHideTimer = 2;
constexpr int kPadding = 4;
// Vertical gap between the cursor position and the tip's top edge, in pixels.
constexpr int kCursorHeight = 20;
}  // namespace

bool Tooltip::Create(Window& owner) {
  // Fails on an uncreated owner. The window starts hidden at 1x1 and is sized only when shown.
  if (!owner.IsCreated()) return false;
  CreateParams p;
  p.style = style::Popup;
  p.exStyle = exstyle::ToolWindow | exstyle::TopMost;
  p.rect = {0, 0, 1, 1};
  return CreateTopLevel(*owner.GetDesktop(), owner.TopLevel(), p);
}

void Tooltip::AddTool(Window& tool, uint32_t toolId, const Rect& rect, const std::string& text) {
  // Duplicates are not checked; tools are matched by window handle and id, and the first match in
  // insertion order wins in RelayEvent.
  tools_.push_back({tool.Handle(), toolId, rect, text});
}

void Tooltip::UpdateTipText(const std::string& text, Window& tool, uint32_t toolId) {
  for (Tool& t : tools_) {
    // Every matching entry is updated. A tip that is already visible keeps showing its old copy
    // until it is shown again.
    if (t.windowHandle == tool.Handle() && t.id == toolId) t.text = text;
  }
}

void Tooltip::Hide() {
  pending_ = -1;
  KillTimer(kShowTimer);
  KillTimer(kHideTimer);
  if (IsWindowVisible()) ShowWindow(Show::Hide);
}

void Tooltip::RelayEvent(const Message& m) {
  // Messages without a target window are ignored, as are all messages before Create succeeds.
  if (!IsCreated() || !m.target) return;
  switch (m.id) {
    case msg::MouseMove: {
      const Point p = PointFromParam(m.lParam);
      for (size_t i = 0; i < tools_.size(); ++i) {
        const Tool& t = tools_[i];
        // The point comes from lParam in the target's client coordinates, the same space as the
        // tool rectangles.
        if (t.windowHandle == m.target->Handle() && t.rect.Contains(p)) {
          // The timer starts only when the pointer enters a different tool and no tip is visible,
          // so moving within a tool does not restart the delay.
          if (pending_ != int(i) && !IsWindowVisible()) {
            pending_ = int(i);
            SetTimer(kShowTimer, kInitialDelayMs);
          }
          return;
        }
      }
      Hide();
      return;
    }
    case msg::LButtonDown:
    case msg::RButtonDown:
    case msg::MButtonDown:
    case msg::MouseLeave:
    case msg::KeyDown:
      Hide();
      return;
    default:
      return;
  }
}

void Tooltip::ShowFor(const Tool& tool) {
  shownText_ = tool.text;
  MemoryDc measure;
  measure.SelectFont(GetFont());
  const Size size = measure.GetTextExtent(shownText_);
  const Point at = GetDesktop()->CursorPos();
  // The window grows by kPadding on each side. For example, text measuring 60x14 gives a 68x22
  // window placed at the cursor's x and 20 pixels below its y.
  MoveWindow(at.x, at.y + kCursorHeight, size.cx + 2 * kPadding, size.cy + 2 * kPadding);
  // The stored text makes GetWindowText report the shown text.
  StoreText(shownText_);
  ShowWindow(Show::Show);
  Invalidate();
  SetTimer(kHideTimer, kShowTimeMs);
}

intptr_t Tooltip::WindowProc(Message& m) {
  switch (m.id) {
    case msg::Timer:
      // Timers repeat until killed, so each timer is killed first to make it fire once.
      KillTimer(uint32_t(m.wParam));
      // The index is checked against tools_ before it is used.
      if (m.wParam == kShowTimer && pending_ >= 0 && size_t(pending_) < tools_.size()) {
        ShowFor(tools_[size_t(pending_)]);
        pending_ = -1;
      } else if (m.wParam == kHideTimer) {
        Hide();
      }
      return 0;
    case msg::NcHitTest:
      // Transparent to hit testing, so the pointer reaches the window beneath the tip.
      return hit::Transparent;
    default:
      return Window::WindowProc(m);
  }
}

void Tooltip::Paint(Dc& dc) {
  const Rect r = ClientRect();
  dc.FillSolidRect(r, GetSysColor(SysColor::DarkShadow));
  // A one-pixel DarkShadow frame remains around the InfoBackground fill.
  dc.FillSolidRect(r.Inflate(-1, -1), GetSysColor(SysColor::InfoBackground));
  dc.SetBkMode(BkMode::Transparent);
  dc.SetTextColor(GetSysColor(SysColor::InfoText));
  auto old = dc.SelectFont(GetFont());
  Rect text = r.Inflate(-kPadding, -kPadding);
  dc.DrawText(shownText_, text, dt::SingleLine | dt::NoPrefix);
  dc.SelectFont(old);
}

}  // namespace platform::ui
