#pragma once

#include <memory>

#include "platform/ui/window.h"

namespace platform::ui {

// A static control: a text label or a bitmap. Its hit test is transparent (the parent answers for
// it) unless it has style::StaticNotify. Text labels ask their parent for colours with
// msg::CtlColorStatic and fill their background with the brush it answers.
class StaticControl : public Window {
 public:
  intptr_t WindowProc(Message& m) override;

  // Shows a bitmap (style::StaticBitmap); the control takes the bitmap's size unless it has
  // style::StaticRealSizeControl. Later resizes stretch the bitmap over the control.
  void SetBitmap(std::shared_ptr<const Bitmap> bitmap);
  const std::shared_ptr<const Bitmap>& GetBitmap() const { return bitmap_; }

  // A text label; a picture is decoration and stays out of the accessible tree.
  AccessibleRole GetAccessibleRole() const override;

  // The draw-text flags the static styles stand for.
  static uint32_t TextFormatForStyle(uint32_t style);

 protected:
  // Fills with the parent's brush itself; the background is not erased first.
  void Paint(Dc& dc) override;
  void CopyControlState(Window& from) override;

 private:
  std::shared_ptr<const Bitmap> bitmap_;
};

}  // namespace platform::ui
