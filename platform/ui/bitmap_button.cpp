/*
 * Shows one bitmap per button state. Images come from resource ids or are handed in directly, and
 * setting them switches the button to owner-draw so that painting reaches DrawItem.
 */
#include "platform/ui/bitmap_button.h"

#include "platform/ui/resources.h"

namespace platform::ui {

bool BitmapButton::LoadBitmaps(int normalId, int pressedId, int focusId, int disabledId) {
  auto load = [](int id) { return id ? LoadBitmapResource(id) : std::nullopt; };
  SetBitmaps(load(normalId), load(pressedId), load(focusId), load(disabledId));
  // Only the normal image decides the result; missing pressed, focus or disabled images don't fail
  // the load.
  return normal_.has_value();
}

void BitmapButton::SetBitmaps(std::optional<Bitmap> normal, std::optional<Bitmap> pressed,
                              std::optional<Bitmap> focus, std::optional<Bitmap> disabled) {
  normal_ = std::move(normal);
  pressed_ = std::move(pressed);
  focus_ = std::move(focus);
  disabled_ = std::move(disabled);
  ModifyStyle(style::ButtonTypeMask, style::ButtonOwnerDraw);
  Invalidate();
}

void BitmapButton::SizeToContent() {
  if (normal_) SetWindowPos(0, 0, normal_->Width(), normal_->Height(), swp::NoMove | swp::NoZOrder);
}

void BitmapButton::DrawItem(const DrawItemInfo& info) {
  Bitmap* image = normal_ ? &*normal_ : nullptr;
  // The checks run in order pressed, focus, disabled, and a state without its image falls through
  // to the next check and then to normal.
  if ((info.state & ods::Selected) && pressed_) image = &*pressed_;
  else if ((info.state & ods::Focus) && focus_) image = &*focus_;
  else if ((info.state & ods::Disabled) && disabled_) image = &*disabled_;
  if (!image || !info.dc) return;
  MemoryDc src;
  src.SelectBitmap(image);
  info.dc->BitBlt(0, 0, image->Width(), image->Height(), src, 0, 0, RasterOp::Copy);
}

}  // namespace platform::ui
