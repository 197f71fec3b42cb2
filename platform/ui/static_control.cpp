/*
 * Draws a static control either as a bitmap stretched over its client area or as text laid out by
 * draw-text flags derived from its style bits. For text, Paint asks the parent for colours with
 * msg::CtlColorStatic; Window::WindowProc answers that with a reflected answer from the control or
 * with the standard colours and a ButtonFace brush. The bitmap is held through a shared pointer,
 * so a control that takes over another's window shares the same bitmap object.
 */
#include "platform/ui/static_control.h"

namespace platform::ui {

// The type field is one value under StaticTypeMask and is compared with ==; the other styles are
// independent bits tested with &. For example, StaticCenter with no other bits adds dt::Center
// and, because nothing turns wrapping off, dt::WordBreak.
uint32_t StaticControl::TextFormatForStyle(uint32_t s) {
  uint32_t f = dt::Left;
  const uint32_t type = s & style::StaticTypeMask;
  if (type == style::StaticRight) f |= dt::Right;
  if (type == style::StaticCenter) f |= dt::Center;
  if (s & style::StaticCenterImage) f |= dt::VCenter | dt::SingleLine;
  if (s & style::StaticNoPrefix) f |= dt::NoPrefix;
  if (type == style::StaticSimple) f |= dt::SingleLine;
  // Word wrapping stays on only when neither a single-line type, a centred image nor an ellipsis
  // style, nor one of the listed bits, is set.
  const bool noWrap = type == style::StaticSimple || type == style::StaticLeftNoWordWrap ||
                      (s & (0x0004 | 0x0008 | style::StaticCenterImage | style::StaticEndEllipsis | style::StaticPathEllipsis));
  if (!noWrap) f |= dt::WordBreak;
  return f;
}

AccessibleRole StaticControl::GetAccessibleRole() const {
  // A bitmap control reports no role, so only text labels appear to assistive technologies.
  return (Style() & style::StaticTypeMask) == style::StaticBitmap ? AccessibleRole::None : AccessibleRole::Label;
}

void StaticControl::SetBitmap(std::shared_ptr<const Bitmap> bitmap) {
  bitmap_ = std::move(bitmap);
  // Only a created control can be resized; SetWindowPos with NoMove keeps the position. Invalidate
  // runs in every case, so a cleared bitmap also repaints.
  if (bitmap_ && IsCreated() && !(Style() & style::StaticRealSizeControl)) {
    SetWindowPos(0, 0, bitmap_->Width(), bitmap_->Height(), swp::NoMove | swp::NoZOrder);
  }
  Invalidate();
}

void StaticControl::CopyControlState(Window& from) {
  // Only another StaticControl's bitmap is taken; the pointer is shared, not duplicated.
  if (auto* other = dynamic_cast<StaticControl*>(&from)) bitmap_ = other->bitmap_;
}

intptr_t StaticControl::WindowProc(Message& m) {
  switch (m.id) {
    case msg::NcHitTest:
      return (Style() & style::StaticNotify) ? hit::Client : hit::Transparent;
    default:
      return Window::WindowProc(m);
  }
}

void StaticControl::Paint(Dc& dc) {
  const Rect client = ClientRect();
  // A bitmap control with no bitmap paints nothing at all.
  if ((Style() & style::StaticTypeMask) == style::StaticBitmap) {
    if (bitmap_) dc.DrawBitmap(*bitmap_, client);
    return;
  }
  Message color(msg::CtlColorStatic);
  color.dc = &dc;
  color.control = this;
  // A nonzero answer means the parent filled color.brush. Without a parent, or on a zero answer,
  // the control falls back to ButtonFace.
  if (Parent() && Parent()->WindowProc(color)) {
    dc.FillRect(client, color.brush);
  } else {
    dc.FillSolidRect(client, GetSysColor(SysColor::ButtonFace));
  }
  // Enabled text keeps the colour the parent's answer set on the dc.
  if (!IsWindowEnabled()) dc.SetTextColor(GetSysColor(SysColor::GrayText));
  auto font = GetFont();
  auto old = dc.SelectFont(font);
  // Text cells are filled only in opaque mode, as the colour answer left it.
  Rect r = client;
  dc.DrawText(StoredText(), r, TextFormatForStyle(Style()));
  dc.SelectFont(old);
}

}  // namespace platform::ui
