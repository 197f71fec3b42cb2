#pragma once

#include "platform/ui/static_control.h"

// A label whose text is drawn in a chosen colour over a solid background colour.
class CColorStatic : public platform::ui::StaticControl {
 public:
  CColorStatic();
  ~CColorStatic() override;

  // Sets the text colour (0x00BBGGRR) and repaints.
  void SetTextColor(platform::ui::Color color);
  // Makes the background white and repaints.
  void SetBkColor();

  platform::ui::Color TextColor() const { return textColor_; }
  platform::ui::Color BkColor() const { return bkColor_; }

  intptr_t WindowProc(platform::ui::Message& m) override;

 private:
  // Answers the reflected colour query: text and background colour, and the background brush.
  void CtlColor(platform::ui::Message& m);

  platform::ui::Color textColor_ = 0;
  platform::ui::Color bkColor_ = platform::ui::GetSysColor(platform::ui::SysColor::ButtonFace);
  platform::ui::Brush bkBrush_ = platform::ui::Brush::Solid(bkColor_);
};
