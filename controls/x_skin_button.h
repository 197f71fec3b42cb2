#pragma once

#include <optional>

#include "platform/ui/bitmap.h"
#include "platform/ui/button.h"
#include "platform/ui/region.h"

// A push button drawn from skin bitmaps through a mask, shaped by a region cut from the mask, with a
// hover image, a pressed look that follows the cursor while the mouse button is held, and an own
// check state for check-box and radio kinds.
class CxSkinButton : public platform::ui::Button {
 public:
  static constexpr platform::ui::MessageId kUncheckMessage = platform::ui::msg::User + 256;
  enum Kind { kPush = 0, kCheckBox = 2, kRadio = 4 };
  enum ImageMode : uint16_t { kNatural = 0, kStretch = 1, kTile = 2 };

  CxSkinButton() = default;
  ~CxSkinButton() override = default;

  // Fixes the kind from the style and makes the button owner-drawn; call once attached.
  void PreSubclassWindow();
  // Loads the skin bitmaps (normal, focus, pressed) and the mask, shapes the button and sizes it to the mask.
  void SetSkin();
  // Caption colours of the message box; returns the previous normal text colour.
  platform::ui::Color SetAlternateTextColors();

  void DrawItem(const platform::ui::DrawItemInfo& info) override;
  void DrawBitmap(platform::ui::Dc& dc, const platform::ui::Bitmap* bitmap, const platform::ui::Rect& r, int mode);
  void FillWithBitmap(const platform::ui::Bitmap* bitmap, platform::ui::Dc& dc, const platform::ui::Rect& r);
  // The union of the one-pixel-high runs of non-white pixels; none without a bitmap.
  std::optional<platform::ui::Region> CreateRgnFromBitmap(const platform::ui::Bitmap* bitmap);

  intptr_t WindowProc(platform::ui::Message& m) override;

  int GetKind() const { return kind_; }
  bool IsCheckedState() const { return checked_; }
  bool IsHovering() const { return hovering_; }
  bool IsPressed() const { return pressed_; }

 protected:
  // Attachment to the dialog's button (or creation) fixes the kind.
  void OnCreated() override { PreSubclassWindow(); }

 private:
  void OnLButtonDown(platform::ui::Message& m);
  void OnLButtonUp(platform::ui::Message& m);
  void OnMouseMove(platform::ui::Message& m);
  void OnKeyDown(platform::ui::Message& m);
  void OnKillFocus();
  void OnBMSetCheck(bool check);
  // True when a screen point lies over this very window (not a sibling on top of it).
  bool IsOverThis(platform::ui::Point screen);
  // A check change from a release over the button or the space key (check-box and radio kinds).
  void ToggleCheckByUser();

  bool checked_ = false;
  int kind_ = kPush;
  uint32_t textFormat_ = platform::ui::dt::Center | platform::ui::dt::VCenter;
  bool hovering_ = false;
  bool pressed_ = false;
  std::optional<platform::ui::Bitmap> normal_, pressedImage_, disabled_, mask_, hover_, focus_;
  platform::ui::Color normalText_ = 0x761F11;
  platform::ui::Color pressedText_ = 0xFFFFFF;
  platform::ui::Color hoverText_ = 0xFFFFFF;
  uint16_t imageMode_ = kStretch;
  bool drawCaption_ = true;
  bool shiftCaptionWhenPressed_ = true;
};
