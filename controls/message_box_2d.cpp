/*
 * Shows a modal Yes/No or single OK message box in the program's skin. DoDataExchange binds the
 * members to the template's control IDs, OnInitDialog fills in the caption, button labels,
 * optional link and message, and Paint draws the frame and white panel around the skin's title bar
 * pieces. Yes is handled in OnCommand and sets yesPressed; control 1 ends through OnOK and clears
 * it, so yesPressed tells the caller which way the box closed.
 */
#include "controls/message_box_2d.h"

#include "resources/message_box_template.h"

using namespace platform::ui;

namespace {

constexpr int kNoId = 1;
constexpr int kYesId = 6;
constexpr int kLinkId = 1004;
constexpr int kMessageId = 1014;
constexpr int kCaptionId = 9024;
constexpr int kLeftCapId = 1012;
constexpr int kMiddleId = 1015;
constexpr char kTitle[] = "Quorvel Download Manager";
constexpr Color kFrameBorder = 0xBD5D3E;
constexpr Color kFrameFill = 0xFAB69F;

// Distances of the white panel from the client edges (the same as the download window's).
constexpr int kPanelLeft = 17;
constexpr int kPanelRightInset = 17;
constexpr int kPanelTop = 43;
constexpr int kPanelBottomInset = 16;

}  // namespace

void DrawFrame(Dc& dc, int left, int top, int right, int bottom) {
  // Each column gets its own one-pixel-wide fill: the two columns at each side in the border
  // colour, the rest in the fill colour, from top down to bottom - 1.
  for (int x = left; x <= right; ++x) {
    const bool border = x == left || x == left + 1 || x == right - 1 || x == right;
    dc.FillSolidRect({x, top, x + 1, bottom}, border ? kFrameBorder : kFrameFill);
  }
  // The bottom two rows end at right - 1, so in a frame of 0..19 by 0..9 the pixel at 19, 9 is
  // left unpainted.
  dc.FillSolidRect({left, bottom - 1, right, bottom + 1}, kFrameBorder);
  dc.FillSolidRect({left, top, right, top + 2}, kFrameBorder);
}

CMessageBox2D::CMessageBox2D(Window* parent)
    : Dialog(MessageBoxTemplate(), parent), skin_(std::make_unique<CVintrelDlgBitmaps>(*this, kLeftCapId, kMiddleId)) {}

CMessageBox2D::CMessageBox2D(Window* parent, const std::string& settingsPath)
    : Dialog(MessageBoxTemplate(), parent),
      skin_(std::make_unique<CVintrelDlgBitmaps>(*this, kLeftCapId, kMiddleId, settingsPath)) {}

CMessageBox2D::~CMessageBox2D() = default;

void CMessageBox2D::SetLink(const std::string& text, const std::string& url) {
  linkText_ = text;
  linkUrl_ = url;
}

void CMessageBox2D::DoDataExchange(DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  // Each member is tied to the template control of its ID; the message text is exchanged as data,
  // not only as a control.
  dx.Control(kNoId, noButton_);
  dx.Control(kCaptionId, caption_);
  dx.Control(kMessageId, messageLabel_);
  dx.Text(kMessageId, messageText);
  dx.Control(kYesId, yesButton_);
  dx.Control(kLinkId, hyperlink_);
}

bool CMessageBox2D::OnInitDialog() {
  Dialog::OnInitDialog();
  caption_.SetFont(skin_->TitleFont(), true);
  caption_.SetTextColor(kCaptionColor);
  caption_.SetWindowText(kTitle);
  SetWindowText(kTitle);
  yesButton_.SetSkin();
  noButton_.SetSkin();
  // In the single-button form the No control is relabelled OK and Yes is hidden, so any close goes
  // through control 1.
  if (singleButton) {
    noButton_.SetWindowText("OK");
    yesButton_.ShowWindow(Show::Hide);
  }
  // The link shows only with non-empty text; its text is set before its target.
  if (!linkText_.empty()) {
    hyperlink_.SetWindowText(linkText_);
    hyperlink_.SetURL(linkUrl_);
  } else {
    hyperlink_.ShowWindow(Show::Hide);
  }
  messageLabel_.SetWindowText(messageText);
  return true;
}

void CMessageBox2D::OnOK() {
  yesPressed = false;  // control 1 is No (or OK); Yes sets its answer itself below
  Dialog::OnOK();
}

bool CMessageBox2D::OnCommand(int id, int code, Window* control) {
  // Yes ends the dialog through the base class directly, skipping the override that would clear
  // yesPressed.
  if (id == kYesId) {
    yesPressed = true;
    Dialog::OnOK();
    return true;
  }
  return Dialog::OnCommand(id, code, control);
}

void CMessageBox2D::Paint(Dc& dc) {
  const Rect c = ClientRect();
  const int w = c.Width(), h = c.Height();
  skin_->OnSize();
  DrawFrame(dc, 0, 0, w - 1, h - 1);
  // The white panel spans columns 17 through w - 17 and rows 43 through h - 16, both inclusive;
  // for a width of 400 that is columns 17 to 383.
  for (int x = kPanelLeft; x <= w - kPanelRightInset; ++x) {
    dc.FillSolidRect({x, kPanelTop, x + 1, h - kPanelBottomInset + 1}, kPanelColor);
  }
  skin_->OnSize();
}

intptr_t CMessageBox2D::WindowProc(Message& m) {
  switch (m.id) {
    case msg::CtlColorStatic: {
      intptr_t result = Dialog::WindowProc(m);
      // After the default colour handling, only the caption gets a transparent background and
      // hollow brush, so the title bar behind it shows through.
      if (m.control && m.control->Id() == kCaptionId) {
        if (m.dc) m.dc->SetBkMode(BkMode::Transparent);
        m.brush = Brush::Hollow();
      }
      return result;
    }
    case msg::NcHitTest:
      // While not maximised, every point reports as caption, so a drag anywhere on the box moves
      // it.
      if (!(Style() & style::Maximize)) return hit::Caption;
      return Dialog::WindowProc(m);
    default:
      return Dialog::WindowProc(m);
  }
}
