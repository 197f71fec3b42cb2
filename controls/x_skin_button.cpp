/*
 * Draws an owner-drawn button from bitmap resources and shapes it by a mask. SetSkin loads the
 * images and cuts a window region from the mask's non-white pixels. It also sizes the button to
 * the mask. DrawItem picks an image from the state, and DrawBitmap composes that image through the
 * mask. WindowProc routes mouse, key, focus and check messages to handlers that share pressed_,
 * hovering_ and checked_. kind_ must be fixed by PreSubclassWindow (run from OnCreated) before the
 * check handling means anything.
 */
#include "controls/x_skin_button.h"

#include "controls/exception_guard.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "resources/resource_ids.h"

using namespace platform::ui;

namespace {

constexpr int kNormalId = resource_id::kSkinButtonNormal;
constexpr int kFocusId = resource_id::kSkinButtonFocus;
constexpr int kPressedId = resource_id::kSkinButtonPressed;
constexpr int kMaskId = resource_id::kSkinButtonMask;
constexpr Color kTransparentWhite = 0xFFFFFF;
constexpr int kCaptionInset = 2;

// Turns an empty slot into null, which the drawing and region methods treat as "no image".
const Bitmap* Ptr(const std::optional<Bitmap>& b) { return b ? &*b : nullptr; }

}  // namespace

void CxSkinButton::PreSubclassWindow() {
  RunGuarded("CxSkinButton::PreSubclassWindow", [&] {
    const uint32_t s = Style() & 0xFFFF;
    // The check-box mask is tested first, so a style matching both masks counts as a check box.
    // Any other style counts as a push button.
    if ((s & 0x3) == 0x3) kind_ = kCheckBox;
    else if ((s & 0x9) == 0x9) kind_ = kRadio;
    else kind_ = kPush;
    // Owner-draw makes the base button hand painting to DrawItem.
    ModifyStyle(0, style::ButtonOwnerDraw);
  });
}

void CxSkinButton::SetSkin() {
  RunGuarded("CxSkinButton::SetSkin", [&] {
    normal_.reset(), pressedImage_.reset(), disabled_.reset(), mask_.reset(), hover_.reset(), focus_.reset();
    normal_ = LoadBitmapResource(kNormalId);
    // The disabled look reuses the normal resource, and hover_ reuses the pressed resource.
    disabled_ = LoadBitmapResource(kNormalId);
    focus_ = LoadBitmapResource(kFocusId);
    pressedImage_ = LoadBitmapResource(kPressedId);
    hover_ = LoadBitmapResource(kPressedId);
    mask_ = LoadBitmapResource(kMaskId);
    // In natural mode, DrawBitmap copies the rect's size from the bitmap's top-left corner without
    // scaling.
    imageMode_ = kNatural;
    if (auto region = CreateRgnFromBitmap(Ptr(mask_))) SetWindowRgn(std::move(*region), true);
    // The mask sets the button's size; the position and z-order are kept.
    if (mask_) SetWindowPos(0, 0, mask_->Width(), mask_->Height(), swp::NoMove | swp::NoZOrder);
  });
}

Color CxSkinButton::SetAlternateTextColors() {
  // Only the normal and hover colours change; the pressed caption colour stays.
  Color previous = normalText_;
  normalText_ = 0x03088C;
  hoverText_ = 0x484849;
  return previous;
}

std::optional<Region> CxSkinButton::CreateRgnFromBitmap(const Bitmap* bitmap) {
  if (!bitmap) return std::nullopt;
  Region region;
  // A failure part-way hands back an empty region, as the union was then never finished.
  bool ok = RunGuarded("CxSkinButton::CreateRgnFromBitmap", [&] {
    // Rows are scanned from bottom to top. Each row splits into maximal runs of non-white pixels,
    // and each run adds a one-pixel-high rect. Row 0 with pixels 2..5 set adds {2,0,6,1}. An
    // all-white row adds nothing.
    for (int y = bitmap->Height() - 1; y >= 0; --y) {
      int x = 0;
      while (x < bitmap->Width()) {
        while (x < bitmap->Width() && bitmap->GetPixel(x, y) == kTransparentWhite) ++x;
        int start = x;
        while (x < bitmap->Width() && bitmap->GetPixel(x, y) != kTransparentWhite) ++x;
        if (x > start) region.Add(Rect{start, y, x, y + 1});
      }
    }
  });
  // nullopt comes only from a null bitmap. A thrown scan yields an empty region instead.
  return ok ? region : Region();
}

void CxSkinButton::FillWithBitmap(const Bitmap* bitmap, Dc& dc, const Rect& r) {
  RunGuarded("CxSkinButton::FillWithBitmap", [&] {
    // A zero-sized bitmap would make the loop steps zero, so it returns first.
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    MemoryDc src;
    src.SelectBitmap(const_cast<Bitmap*>(bitmap));
    for (int y = r.top; y < r.bottom; y += bitmap->Height()) {
      for (int x = r.left; x < r.right; x += bitmap->Width()) {
        // Tiles from r's top-left corner and clips the last column and row. A 10-wide bitmap over
        // a 25-wide rect blits widths 10, 10 and 5.
        dc.BitBlt(x, y, std::min(bitmap->Width(), r.right - x), std::min(bitmap->Height(), r.bottom - y), src, 0, 0,
                  RasterOp::Copy);
      }
    }
  });
}

void CxSkinButton::DrawBitmap(Dc& dc, const Bitmap* bitmap, const Rect& r, int mode) {
  RunGuarded("CxSkinButton::DrawBitmap", [&] {
    if (mode == kTile) {
      FillWithBitmap(bitmap, dc, r);
      return;
    }
    if (!bitmap) return;
    const int w = r.Width(), h = r.Height();
    MemoryDc image;
    image.SelectBitmap(const_cast<Bitmap*>(bitmap));
    auto blit = [&](Dc& target, int x, int y, Dc& source, RasterOp op) {
      if (mode == kStretch) {
        // Stretch scales the whole bitmap onto w x h. The same blit is used for the mask, so the
        // mask is scaled the same way.
        target.StretchBlt(x, y, w, h, source, 0, 0, bitmap->Width(), bitmap->Height(), op);
      } else {
        target.BitBlt(x, y, w, h, source, 0, 0, op);
      }
    };
    if (!mask_) {
      blit(dc, r.left, r.top, image, RasterOp::Copy);
      return;
    }
    // image XOR target, AND mask, XOR image: the image where the mask is black, the target where white.
    MemoryDc mask;
    mask.SelectBitmap(&*mask_);
    // Composing in a scratch copy of the target area means dc receives only the finished result,
    // in one copy at the end.
    Bitmap scratchBits = dc.CompatibleBitmap(w, h);
    MemoryDc scratch;
    scratch.SelectBitmap(&scratchBits);
    // Seeding scratch with the current target keeps what was there where the mask is white.
    scratch.BitBlt(0, 0, w, h, dc, r.left, r.top, RasterOp::Copy);
    blit(scratch, 0, 0, image, RasterOp::Xor);
    blit(scratch, 0, 0, mask, RasterOp::And);
    blit(scratch, 0, 0, image, RasterOp::Xor);
    dc.BitBlt(r.left, r.top, w, h, scratch, 0, 0, RasterOp::Copy);
  });
}

void CxSkinButton::DrawItem(const DrawItemInfo& info) {
  RunGuarded("CxSkinButton::DrawItem", [&] {
    Dc& dc = *info.dc;
    // While the mouse button is held, the pushed look follows the cursor; a change repaints anyway.
    if (pressed_ && HasCapture() && GetDesktop()) {
      // over is whether the cursor is on this window; pushed is the base button's state. A
      // mismatch means only the state is corrected here.
      bool over = IsOverThis(GetDesktop()->CursorPos());
      bool pushed = (SendMessage(msg::ButtonGetState) & bst::Pushed) != 0;
      if (over != pushed) {
        SendMessage(msg::ButtonSetState, over ? 1 : 0);
        return;
      }
    }
    const Rect r = info.item;
    // The caption keeps 2 pixels clear on each side.
    Rect text{r.left + kCaptionInset, r.top, r.right - kCaptionInset, r.bottom};
    const std::string caption = StoredText();
    dc.SetBkMode(BkMode::Transparent);

    if (info.state & ods::Disabled) {
      if (disabled_) DrawBitmap(dc, Ptr(disabled_), r, imageMode_);
      else dc.FillSolidRect(r, GetSysColor(SysColor::ButtonFace));
      if (drawCaption_) {
        Rect t = text;
        // Both passes start from a fresh copy of text at the same place. The grey pass is drawn
        // last, so grey shows where the two overlap.
        dc.SetTextColor(GetSysColor(SysColor::ButtonHighlight));
        dc.DrawText(caption, t, dt::SingleLine | dt::Center | textFormat_);
        t = text;
        dc.SetTextColor(GetSysColor(SysColor::GrayText));
        dc.DrawText(caption, t, dt::SingleLine | dt::Center | textFormat_);
      }
      return;
    }
    // The order of checks sets the precedence: disabled, then selected or checked, then no normal
    // image, then hover, then focus, then normal. A checked check box or radio therefore keeps the
    // pressed image.
    if ((info.state & ods::Selected) || checked_) {
      if (pressedImage_) DrawBitmap(dc, Ptr(pressedImage_), r, imageMode_);
      else dc.FillSolidRect(r, GetSysColor(SysColor::ButtonFace));
      // Shifts the pressed caption by one pixel right and one down.
      if (shiftCaptionWhenPressed_) text = text.Offset(1, 1);
      dc.SetTextColor(pressedText_);
    } else if (!normal_) {
      dc.FillSolidRect(r, GetSysColor(SysColor::ButtonFace));
    } else if (hovering_ && hover_) {
      DrawBitmap(dc, Ptr(hover_), r, imageMode_);
      dc.SetTextColor(hoverText_);
    } else {
      dc.SetTextColor(normalText_);
      if ((info.state & ods::Focus) && focus_) DrawBitmap(dc, Ptr(focus_), r, imageMode_);
      else DrawBitmap(dc, Ptr(normal_), r, imageMode_);
    }
    // Unlike the disabled branch, dt::Center is not added here; the default textFormat_ already
    // centres the text.
    if (drawCaption_) dc.DrawText(caption, text, textFormat_ | dt::SingleLine);
  });
}

bool CxSkinButton::IsOverThis(Point screen) {
  Desktop* desktop = GetDesktop();
  // Comparing with this rejects a point that is over a sibling on top of the button. It also
  // returns false when there is no desktop.
  return desktop && desktop->WindowFromPoint(screen) == this;
}

void CxSkinButton::ToggleCheckByUser() {
  // The check is changed by sending a message so OnBMSetCheck runs. Radio kinds only ever set the
  // check, so clicking a checked radio keeps it checked.
  if (kind_ == kCheckBox) SendMessage(msg::ButtonSetCheck, checked_ ? 0 : 1);
  else if (kind_ == kRadio) SendMessage(msg::ButtonSetCheck, 1);
}

void CxSkinButton::OnMouseMove(Message& m) {
  RunGuarded("CxSkinButton::OnMouseMove", [&] {
    if (pressed_ && HasCapture()) {
      // While held, the pushed look follows the cursor, and a change forces a repaint.
      bool over = IsOverThis(ClientToScreen(PointFromParam(m.lParam)));
      bool pushed = (SendMessage(msg::ButtonGetState) & bst::Pushed) != 0;
      if (over != pushed) {
        SendMessage(msg::ButtonSetState, over ? 1 : 0);
        Invalidate(true);
      }
    } else if (!hovering_) {
      // Hover starts only when leave tracking succeeds, so a MouseLeave will later end it.
      if (TrackMouseLeave()) {
        hovering_ = true;
        Invalidate(true);
      }
    }
  });
}

void CxSkinButton::OnLButtonDown(Message& m) {
  RunGuarded("CxSkinButton::OnLButtonDown", [&] {
    // Hover is cleared only if the leave tracking was actually cancelled.
    if (hovering_ && CancelMouseLeave()) hovering_ = false;
    Button::WindowProc(m);
    pressed_ = true;
  });
}

void CxSkinButton::OnLButtonUp(Message& m) {
  RunGuarded("CxSkinButton::OnLButtonUp", [&] {
    // The toggle happens before the base handles the release, and only when the release is over
    // this window. Releasing elsewhere leaves the check as it was.
    if ((kind_ == kCheckBox || kind_ == kRadio) && IsOverThis(ClientToScreen(PointFromParam(m.lParam)))) {
      ToggleCheckByUser();
    }
    pressed_ = false;
    Button::WindowProc(m);
  });
}

void CxSkinButton::OnKeyDown(Message& m) {
  RunGuarded("CxSkinButton::OnKeyDown", [&] {
    // The space key toggles on key-down. WindowProc still passes the key to the base afterwards.
    if ((kind_ == kCheckBox || kind_ == kRadio) && m.wParam == uint64_t(vk::Space)) ToggleCheckByUser();
  });
}

void CxSkinButton::OnKillFocus() {
  RunGuarded("CxSkinButton::OnKillFocus", [&] {
    if (HasCapture()) {
      ReleaseCapture();
      // Dropping capture also ends the press, so a later mouse move is not treated as a drag.
      pressed_ = false;
    }
  });
}

void CxSkinButton::OnBMSetCheck(bool check) {
  RunGuarded("CxSkinButton::OnBMSetCheck", [&] {
    // A push button never becomes checked, whatever is requested.
    checked_ = check && kind_ != kPush;
    if (kind_ == kRadio && checked_) {
      // The rest of the group unchecks itself after the current message.
      if (auto* dialog = dynamic_cast<Dialog*>(Parent())) {
        // Walks the dialog group from this button until the walk wraps back to it or ends. Each
        // other item gets kUncheckMessage posted, so it stays checked until that message is
        // handled.
        for (Window* w = dialog->GetNextDlgGroupItem(this); w && w != this; w = dialog->GetNextDlgGroupItem(w)) {
          w->PostMessage(kUncheckMessage);
        }
      }
    }
    Invalidate(true);
  });
}

intptr_t CxSkinButton::WindowProc(Message& m) {
  switch (m.id) {
    case msg::EraseBackground:
      // Erasing is skipped because DrawItem paints the whole item rect.
      return 1;
    case msg::MouseMove:
      OnMouseMove(m);
      return Button::WindowProc(m);
    case msg::MouseLeave:
      hovering_ = false;
      Invalidate(true);
      return 0;
    case msg::LButtonDown:
      OnLButtonDown(m);
      // OnLButtonDown already passed the press to the base, so it is not passed again.
      return 0;
    case msg::LButtonDblClk: {
      Message press(msg::LButtonDown, m.wParam, m.lParam);
      // The second click of a double click is sent as a fresh press, so it behaves like one and
      // later yields a second click.
      return SendMessage(press.id, press.wParam, press.lParam);
    }
    case msg::LButtonUp:
      OnLButtonUp(m);
      return 0;
    case msg::KeyDown:
      OnKeyDown(m);
      return Button::WindowProc(m);
    case msg::KillFocus:
      OnKillFocus();
      return Button::WindowProc(m);
    case msg::SetFocus:
      RunGuarded("CxSkinButton::OnSetFocus", [&] { Button::WindowProc(m); });
      return 0;
    case msg::ButtonSetCheck:
      OnBMSetCheck(m.wParam != 0);
      return 0;
    case kUncheckMessage:
      if (checked_) {
        checked_ = false;
        Invalidate(true);
      }
      return 0;
    case msg::ButtonGetCheck:
      // The check is answered from checked_, not from the base button.
      return checked_ ? 1 : 0;
    default:
      return Button::WindowProc(m);
  }
}
