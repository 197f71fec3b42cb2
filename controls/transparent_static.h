#pragma once

#include "platform/ui/static_control.h"

// A label that draws only its text, over whatever its parent painted beneath it.
class CTransparentStatic : public platform::ui::StaticControl {
 public:
  // The draw-text format the label's style asks for.
  static uint32_t TextFormat(uint32_t style);

  intptr_t WindowProc(platform::ui::Message& m) override;

 protected:
  void Paint(platform::ui::Dc& dc) override;
};
