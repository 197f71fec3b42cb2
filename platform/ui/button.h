#pragma once

#include "platform/ui/window.h"

namespace platform::ui {

// What an owner-drawn button is asked to paint.
struct DrawItemInfo {
  Dc* dc = nullptr;
  Rect item;           // the client rectangle
  uint32_t state = 0;  // ods:: bits
  Window* control = nullptr;
};

// A push button (check boxes and radio buttons keep a check state). It captures the mouse on a
// press, shows itself pushed while the pointer is over it, and sends its parent msg::Command with
// MakeWParam(id, notify::ButtonClicked) on a release over it, or on space pressed and released
// while it has the focus. With style::ButtonOwnerDraw it paints through DrawItem.
class Button : public Window {
 public:
  intptr_t WindowProc(Message& m) override;

  // Paints an owner-drawn button; the base draws nothing.
  virtual void DrawItem(const DrawItemInfo& info) { (void)info; }

  bool IsPushed() const { return pushed_; }
  bool IsChecked() const { return checked_; }

  AccessibleRole GetAccessibleRole() const override;
  std::string AccessibleActionName() const override { return "press"; }
  // Posts msg::ButtonClick: the parent hears of it as of a click.
  bool DoAccessibleAction() override;

 protected:
  void Paint(Dc& dc) override;
  // Sends the click notification to the parent.
  void NotifyClicked();

 private:
  void PaintStandard(Dc& dc);
  // A ring inside the edge that shows which button the keyboard works on.
  void PaintFocusRing(Dc& dc);
  bool IsCheckKind() const;

  bool pushed_ = false;
  bool spaceDown_ = false;
  bool checked_ = false;
};

}  // namespace platform::ui
