#pragma once

#include <memory>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/static_control.h"
#include "platform/ui/tooltip.h"
#include "resources/resource_ids.h"

// A label that shows a link: an underlined text in link colours, its target in a tooltip, and the
// target opened in the user's web browser on a click or the space key.
class CHyperLink : public platform::ui::StaticControl {
 public:
  static constexpr uint32_t kFitToText = 0x04;
  static constexpr uint32_t kFocusOnPress = 0x10;
  static constexpr platform::ui::Color kActiveColor = 0x808000;
  static constexpr platform::ui::Color kVisitedColor = 0x800080;
  static constexpr platform::ui::Color kLinkColor = 0xFF0000;
  static constexpr int kLinkCursorId = resource_id::kLinkCursor;
  static constexpr uint32_t kToolId = 1;

  CHyperLink() = default;
  ~CHyperLink() override;

  // Prepares text, font, size, cursor and tooltip; call once attached to its label.
  void PreSubclassWindow();
  void SetURL(const std::string& url);
  void SetWindowText(const std::string& text);
  // Fits the control to its text (with option kFitToText).
  void AdjustWindow();
  // Opens the target and marks the link visited.
  void FollowLink();
  // Looks for the shared link cursor once.
  void SetDefaultCursor();

  platform::ui::AccessibleRole GetAccessibleRole() const override { return platform::ui::AccessibleRole::Link; }
  std::string AccessibleActionName() const override { return "jump"; }
  // Follows the link from the queue, as a click does.
  bool DoAccessibleAction() override;

  bool PreTranslateMessage(platform::ui::Message& m) override;
  intptr_t WindowProc(platform::ui::Message& m) override;

  const std::string& URL() const { return target_; }
  bool IsVisited() const { return visited_; }
  bool IsActive() const { return active_; }
  bool IsHovering() const { return hovering_; }
  // The text colour for the current state.
  platform::ui::Color CurrentColor() const;
  const std::shared_ptr<const platform::ui::Font>& UnderlineFont() const { return underlineFont_; }
  platform::ui::Tooltip* GetTooltip() const { return tooltip_.get(); }

 protected:
  // Attachment to the dialog's label (or creation) prepares the link.
  void OnCreated() override { PreSubclassWindow(); }

 private:
  void CtlColor(platform::ui::Message& m);
  void OnMouseMove(platform::ui::Message& m);
  void OnLButtonDown();
  void OnLButtonUp();
  bool OnKeyDown(platform::ui::Message& m);

  bool visible_ = true;
  bool active_ = false;
  bool hovering_ = false;
  bool visited_ = false;
  uint32_t options_ = kFitToText | kFocusOnPress;
  std::string target_;
  std::shared_ptr<const platform::ui::Font> underlineFont_;
  std::unique_ptr<platform::ui::Tooltip> tooltip_;
};
