/*
 * Implements a button's input state machine and painting. A mouse press captures the mouse and
 * sets pushed_, moves while captured track whether the pointer is inside, and a release inside
 * sends the click. Space down and up do the same from the keyboard, and spaceDown_ stops mouse
 * moves and capture loss from undoing a keyboard press. NotifyClicked updates the check state of
 * auto kinds before sending msg::Command to the parent. Paint either hands a DrawItemInfo to
 * DrawItem for owner-draw styles or draws the standard face, then adds the focus ring.
 */
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/ui/desktop.h"

namespace platform::ui {

bool Button::IsCheckKind() const {
  // The button kind sits in the low four style bits, so kinds are compared after masking.
  const uint32_t type = Style() & style::ButtonTypeMask;
  return type == style::ButtonCheckBox || type == style::ButtonAutoCheckBox || type == style::ButtonRadio ||
         type == style::ButtonAutoRadio;
}

void Button::NotifyClicked() {
  const uint32_t type = Style() & style::ButtonTypeMask;
  // An auto check box toggles on each click, while an auto radio only ever becomes checked here
  // and this method never clears it.
  if (type == style::ButtonAutoCheckBox) checked_ = !checked_;
  if (type == style::ButtonAutoRadio) checked_ = true;
  if (Window* p = Parent()) {
    // The parent receives the id and the ButtonClicked code packed into wParam and the handle in
    // lParam, and the control pointer rides along on the message.
    Message cmd(msg::Command, MakeWParam(Id(), notify::ButtonClicked), int64_t(Handle()));
    cmd.control = this;
    p->Send(cmd);
  }
}

AccessibleRole Button::GetAccessibleRole() const {
  switch (Style() & style::ButtonTypeMask) {
    case style::ButtonCheckBox:
    case style::ButtonAutoCheckBox: return AccessibleRole::CheckBox;
    case style::ButtonRadio:
    case style::ButtonAutoRadio: return AccessibleRole::RadioButton;
    default: return AccessibleRole::PushButton;
  }
}

bool Button::DoAccessibleAction() {
  // Hidden or disabled buttons refuse the action. Otherwise the click is posted, reaches
  // WindowProc later as msg::ButtonClick and ends in NotifyClicked.
  if (!IsWindowVisible() || !IsWindowEnabled()) return false;
  return PostMessage(msg::ButtonClick);
}

intptr_t Button::WindowProc(Message& m) {
  switch (m.id) {
    case msg::LButtonDown:
    case msg::LButtonDblClk:
      // Capture keeps MouseMove and LButtonUp coming even after the pointer leaves the client
      // area. A double-click counts as a fresh press.
      SetFocus();
      SetCapture();
      if (!pushed_) {
        pushed_ = true;
        Invalidate();
      }
      return 0;
    case msg::MouseMove:
      // While space holds the button down, mouse movement leaves the pushed look alone.
      if (HasCapture() && !spaceDown_) {
        const bool inside = ClientRect().Contains(PointFromParam(m.lParam));
        if (inside != pushed_) {
          pushed_ = inside;
          Invalidate();
        }
      }
      return 0;
    case msg::LButtonUp:
      if (HasCapture()) {
        // A click needs the button still pushed and the release inside: pressing, dragging out and
        // releasing there sends nothing. State is cleared and capture released before the parent
        // hears of the click.
        const bool click = pushed_ && ClientRect().Contains(PointFromParam(m.lParam));
        pushed_ = false;
        ReleaseCapture();
        Invalidate();
        if (click) NotifyClicked();
      }
      return 0;
    case msg::CaptureChanged:
      // Losing capture to anything else cancels a mouse press without a click, unless space is
      // holding the button.
      if (pushed_ && !spaceDown_) {
        pushed_ = false;
        Invalidate();
      }
      return 0;
    case msg::KeyDown:
      // The spaceDown_ guard ignores key-repeat KeyDowns while space is held.
      if (m.wParam == uint64_t(vk::Space) && !spaceDown_) {
        spaceDown_ = true;
        pushed_ = true;
        Invalidate();
      }
      return 0;
    case msg::KeyUp:
      // Only a release that follows a space press seen here clicks, so space pressed before focus
      // arrived does nothing.
      if (m.wParam == uint64_t(vk::Space) && spaceDown_) {
        spaceDown_ = false;
        pushed_ = false;
        Invalidate();
        NotifyClicked();
      }
      return 0;
    case msg::SetFocus:
      Invalidate();
      return 0;
    case msg::KillFocus:
      // Losing focus cancels both keyboard and mouse presses without a click.
      spaceDown_ = false;
      if (pushed_) pushed_ = false;
      if (HasCapture()) ReleaseCapture();
      Invalidate();
      return 0;
    case msg::ButtonGetState:
      // For example, a pushed, focused, unchecked button answers 4 | 8 = 12.
      return (pushed_ ? bst::Pushed : 0) | (HasFocus() ? bst::Focus : 0) | (checked_ ? bst::Checked : 0);
    case msg::ButtonSetState:
      // Any nonzero wParam shows the button pushed. This only changes the look and never notifies
      // the parent.
      if (pushed_ != (m.wParam != 0)) {
        pushed_ = m.wParam != 0;
        Invalidate();
      }
      return 0;
    case msg::ButtonGetCheck:
      return checked_ ? bst::Checked : bst::Unchecked;
    case msg::ButtonSetCheck:
      // Push and owner-draw kinds always end unchecked, whatever wParam says.
      checked_ = IsCheckKind() && m.wParam != 0;
      Invalidate();
      return 0;
    case msg::ButtonClick:
      // Going through NotifyClicked makes auto kinds toggle just as on a real click.
      NotifyClicked();
      return 0;
    default:
      return Window::WindowProc(m);
  }
}

void Button::Paint(Dc& dc) {
  if ((Style() & style::ButtonTypeMask) == style::ButtonOwnerDraw) {
    // The state bits are built from the live flags, and the button font is selected around
    // DrawItem so its text uses it, then restored.
    DrawItemInfo info;
    info.dc = &dc;
    info.item = ClientRect();
    info.control = this;
    if (pushed_) info.state |= ods::Selected;
    if (!IsWindowEnabled()) info.state |= ods::Disabled;
    if (HasFocus()) info.state |= ods::Focus;
    if (checked_) info.state |= ods::Checked;
    auto old = dc.SelectFont(GetFont());
    DrawItem(info);
    dc.SelectFont(old);
  } else {
    PaintStandard(dc);
  }
  // Drawn after either path, so the ring also sits on top of owner-drawn images.
  if (HasFocus() && FocusCuesShown()) PaintFocusRing(dc);
}

void Button::PaintFocusRing(Dc& dc) {
  // Two pixels wide, dark inside a light halo, so it stands out on light and dark skins alike.
  constexpr Color kRingColor = Rgb(0x10, 0x10, 0x10);
  constexpr Color kHaloColor = Rgb(0xFF, 0xFF, 0xFF);
  const Rect r = ClientRect();
  // For example, a 75×23 button has a shorter side of 23 ≥ 16, so inset 2; a 12-pixel-high button
  // gets inset 1.
  const int inset = std::min(r.Width(), r.Height()) >= 16 ? 2 : 1;
  // Paints four strips of the given width along the inside edges of f.
  auto frame = [&dc](const Rect& f, int width, Color c) {
    dc.FillSolidRect({f.left, f.top, f.right, f.top + width}, c);
    dc.FillSolidRect({f.left, f.bottom - width, f.right, f.bottom}, c);
    dc.FillSolidRect({f.left, f.top, f.left + width, f.bottom}, c);
    dc.FillSolidRect({f.right - width, f.top, f.right, f.bottom}, c);
  };
  // For a client rect 0,0,75,23 with inset 2, the halo frames 2,2,73,21 one pixel wide and the
  // ring frames 3,3,72,20 two pixels wide.
  const Rect halo = r.Inflate(-inset, -inset);
  frame(halo, 1, kHaloColor);
  frame(halo.Inflate(-1, -1), 2, kRingColor);
}

void Button::PaintStandard(Dc& dc) {
  const Rect r = ClientRect();
  // Only the default push button gets the highlight border without having focus.
  const bool isDefault = (Style() & style::ButtonTypeMask) == style::ButtonDefPush;
  dc.FillSolidRect(r, GetSysColor(SysColor::ButtonFace));
  const Color outer = (isDefault || HasFocus()) ? GetSysColor(SysColor::Highlight) : GetSysColor(SysColor::ButtonShadow);
  dc.FillSolidRect({r.left, r.top, r.right, r.top + 1}, outer);
  dc.FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, outer);
  dc.FillSolidRect({r.left, r.top, r.left + 1, r.bottom}, outer);
  dc.FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, outer);
  // Pushed fills inside the one-pixel border with the shadow colour and shifts the text one pixel
  // down and right.
  if (pushed_) dc.FillSolidRect(r.Inflate(-1, -1), GetSysColor(SysColor::ButtonShadow));
  auto old = dc.SelectFont(GetFont());
  dc.SetBkMode(BkMode::Transparent);
  dc.SetTextColor(IsWindowEnabled() ? GetSysColor(SysColor::ButtonText) : GetSysColor(SysColor::GrayText));
  Rect text = pushed_ ? r.Offset(1, 1) : r;
  // NoPrefix isn't set, so '&' marks in the text underline the next character.
  dc.DrawText(StoredText(), text, dt::Center | dt::VCenter | dt::SingleLine);
  dc.SelectFont(old);
}

}  // namespace platform::ui
