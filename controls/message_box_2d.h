#pragma once

#include <memory>
#include <string>

#include "controls/color_static.h"
#include "controls/hyper_link.h"
#include "controls/transparent_static.h"
#include "controls/vintrel_dlg_bitmaps.h"
#include "controls/x_skin_button.h"
#include "platform/ui/dialog.h"

// The program's own modal message box in the window's skin: a title bar, a message on a white
// panel, an optional link, and Yes and No buttons (or one OK button).
class CMessageBox2D : public platform::ui::Dialog {
 public:
  static constexpr platform::ui::Color kCaptionColor = 0x8C3410;
  static constexpr platform::ui::Color kPanelColor = 0xFFFFFF;

  explicit CMessageBox2D(platform::ui::Window* parent = nullptr);
  // Reads the skin colours from the given settings file instead of the program's.
  CMessageBox2D(platform::ui::Window* parent, const std::string& settingsPath);
  ~CMessageBox2D() override;

  // The link shown under the message; it is hidden while the text is empty.
  void SetLink(const std::string& text, const std::string& url);

  intptr_t WindowProc(platform::ui::Message& m) override;
  platform::ui::AccessibleRole GetAccessibleRole() const override { return platform::ui::AccessibleRole::Alert; }

  // Set by the caller before the box shows; may hold line feeds.
  std::string messageText;
  // One "OK" button in place of Yes and No.
  bool singleButton = false;
  // True after the box closed through Yes.
  bool yesPressed = false;

  // The parts, for the owner's tests.
  CxSkinButton& YesButton() { return yesButton_; }
  CxSkinButton& NoButton() { return noButton_; }
  CHyperLink& Link() { return hyperlink_; }
  CColorStatic& Caption() { return caption_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;
  bool OnCommand(int id, int code, platform::ui::Window* control) override;

 private:
  void Paint(platform::ui::Dc& dc) override;

  CxSkinButton noButton_;
  CColorStatic caption_;
  CTransparentStatic messageLabel_;
  std::unique_ptr<CVintrelDlgBitmaps> skin_;
  CxSkinButton yesButton_;
  CHyperLink hyperlink_;
  std::string linkText_;
  std::string linkUrl_;
};

// Paints the skin frame into (left, top)-(right, bottom): a two-pixel border in 0xBD5D3E around a
// body of 0xFAB69F; the bottom-right corner pixel is left alone.
void DrawFrame(platform::ui::Dc& dc, int left, int top, int right, int bottom);
