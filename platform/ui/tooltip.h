#pragma once

#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

// A tooltip: a small borderless top-level window that shows a tool's text after the pointer has
// rested on the tool for a moment. The tool's owner hands it the mouse messages it sees
// (RelayEvent, usually from PreTranslateMessage).
class Tooltip : public Window {
 public:
  static constexpr uint32_t kInitialDelayMs = 500;
  static constexpr uint32_t kShowTimeMs = 5000;

  // Creates the (hidden) tooltip window owned by owner's top-level window.
  bool Create(Window& owner);
  // Adds a tool: a rectangle of a window's client area with a text.
  void AddTool(Window& tool, uint32_t toolId, const Rect& rect, const std::string& text);
  // Changes the text of a tool.
  void UpdateTipText(const std::string& text, Window& tool, uint32_t toolId);
  // Hands the tooltip a message delivered to one of the tools' windows (m.target).
  void RelayEvent(const Message& m);
  // The text shown now, empty when hidden.
  std::string ShownText() const { return IsWindowVisible() ? shownText_ : std::string(); }

  intptr_t WindowProc(Message& m) override;

 protected:
  void Paint(Dc& dc) override;

 private:
  struct Tool {
    uint32_t windowHandle;
    uint32_t id;
    Rect rect;
    std::string text;
  };
  void Hide();
  void ShowFor(const Tool& tool);

  std::vector<Tool> tools_;
  int pending_ = -1;  // index of the tool waiting for the delay
  std::string shownText_;
};

}  // namespace platform::ui
