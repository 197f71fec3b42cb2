#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/constants.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"

namespace platform::ui {

class Window;

// One message. The two numbers keep the original platform's meaning for each message id (mouse
// messages pack the client point in lParam, commands pack id and notification code in wParam...);
// the typed fields carry what the original passed as handles or pointers.
struct Message {
  MessageId id = msg::Null;
  uint64_t wParam = 0;
  int64_t lParam = 0;

  // Paint, EraseBackground, CtlColor*, ReflectedCtlColor: the context to draw with.
  Dc* dc = nullptr;
  // CtlColor*, ReflectedCtlColor: the control being coloured. Command: the control that sent it.
  Window* control = nullptr;
  // Mouse and key messages: the window they are delivered to (set while routing input).
  Window* target = nullptr;
  // SetText: the new text (owned, so the message can be posted).
  std::string text;
  // GetText: where the text is written.
  std::string* textOut = nullptr;
  // SetFont: the font (lParam non-zero asks for a repaint). GetFont: the answer.
  std::shared_ptr<const Font> font;
  // CtlColor*, ReflectedCtlColor: the brush that fills the control's background (answer).
  Brush brush;

  Message() = default;
  Message(MessageId i, uint64_t w = 0, int64_t l = 0) : id(i), wParam(w), lParam(l) {}
};

}  // namespace platform::ui
