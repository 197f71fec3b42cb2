/*
 * A static control that answers the reflected colour query with its own text colour, background
 * colour and brush, so it is painted in those colours. The brush is made in the constructor and
 * remade by SetBkColor, while SetTextColor only stores the colour and repaints. Brush work runs
 * under RunGuarded, so a failure is logged instead of escaping.
 */
#include "controls/color_static.h"

#include "controls/exception_guard.h"

using namespace platform::ui;

namespace {
constexpr Color kWhite = 0xFFFFFF;
}

CColorStatic::CColorStatic() {
  RunGuarded("CColorStatic::CColorStatic", [&] { bkBrush_ = Brush::Solid(bkColor_); });
}

CColorStatic::~CColorStatic() {
  RunGuarded("CColorStatic::~CColorStatic", [&] { bkBrush_ = Brush::Hollow(); });
}

void CColorStatic::SetTextColor(Color color) {
  textColor_ = color;
  Invalidate(true);
}

void CColorStatic::SetBkColor() {
  RunGuarded("CColorStatic::SetBkColor", [&] {
    bkColor_ = kWhite;
    bkBrush_ = Brush::Solid(bkColor_);
    Invalidate(true);
  });
}

void CColorStatic::CtlColor(Message& m) {
  RunGuarded("CColorStatic::CtlColor", [&] {
    if (m.dc) {
      m.dc->SetTextColor(textColor_);
      m.dc->SetBkColor(bkColor_);
    }
  });
  m.brush = bkBrush_;  // returned even after a failure
}

intptr_t CColorStatic::WindowProc(Message& m) {
  // Returning 1 marks the reflected query as handled; every other message goes to the base
  // control.
  if (m.id == msg::ReflectedCtlColor) {
    CtlColor(m);
    return 1;
  }
  return StaticControl::WindowProc(m);
}
