/*
 * Draws a label's text with a transparent background over the parent's pixels, turning the
 * control's style bits into draw-text flags.
 */
#include "controls/transparent_static.h"

using namespace platform::ui;

uint32_t CTransparentStatic::TextFormat(uint32_t s) {
  // Individual style bits, not the style's type field, decide each flag.
  constexpr uint32_t kNoWrapBits = 0x0004 | 0x0008 | 0x0200 | 0x4000 | 0x8000;
  uint32_t format = dt::Left;
  if (s & style::StaticRight) format |= dt::Right;
  if (s & style::StaticCenter) format |= dt::Center;
  if (s & style::StaticCenterImage) format |= dt::VCenter | dt::SingleLine;
  if (s & style::StaticNoPrefix) format |= dt::NoPrefix;
  // Words wrap unless any of these bits is set.
  if (!(s & kNoWrapBits)) format |= dt::WordBreak;
  return format;
}

intptr_t CTransparentStatic::WindowProc(Message& m) {
  if (m.id == msg::EraseBackground) return 1;  // nothing erased: the parent's pixels stay
  return StaticControl::WindowProc(m);
}

void CTransparentStatic::Paint(Dc& dc) {
  Rect client = ClientRect();
  auto old = dc.SelectFont(GetFont());
  dc.SetBkMode(BkMode::Transparent);
  dc.DrawText(StoredText(), client, TextFormat(Style()));
  // Restores the earlier font so the DC is left as it came.
  dc.SelectFont(old);
}
