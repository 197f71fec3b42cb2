/*
 * Makes a static label behave as a link: on attachment it takes its text as the target when none
 * is set, underlines the label's font, fits the window to the text and adds a tooltip showing the
 * target. Window messages drive the state: focus and a press set active_, a release or the space
 * key opens the target, and a successful open sets visited_, which picks the colour the reflected
 * colour message applies. Most handlers run inside RunGuarded with their own name, so an exception
 * in one leaves the control in whatever state it reached.
 */
#include "controls/hyper_link.h"

#include <atomic>

#include "controls/exception_guard.h"
#include "platform/ui/desktop.h"
#include "platform/ui/resources.h"
#include "support/launcher.h"

using namespace platform::ui;

namespace {

// The process-wide link cursor is looked for once. The program ships no cursor 148, so the
// desktop's default cursor shows over the link.
std::atomic<bool> g_linkCursorLooked{false};

}  // namespace

CHyperLink::~CHyperLink() {
  // The font is released and the tooltip window destroyed before the tooltip object is freed, and
  // all inside the guard so nothing escapes the destructor.
  RunGuarded("CHyperLink::~CHyperLink", [&] {
    underlineFont_.reset();
    if (tooltip_ && tooltip_->IsCreated()) tooltip_->DestroyWindow();
    tooltip_.reset();
  });
}

Color CHyperLink::CurrentColor() const {
  // Active wins over visited, and visited over the plain link colour.
  if (active_) return kActiveColor;
  if (visited_) return kVisitedColor;
  return kLinkColor;
}

void CHyperLink::PreSubclassWindow() {
  RunGuarded("CHyperLink::PreSubclassWindow", [&] {
    std::string text = StoredText();
    // An empty target takes the label's text; an empty text then shows the target, through the
    // base class's setter so no hide, show or fit happens here.
    if (target_.empty()) target_ = text;
    if (text.empty()) Window::SetWindowText(target_);

    // A label without a font of its own draws with the dialog font, so that one is underlined.
    auto font = GetFont();
    if (!font) font = DefaultDialogFont();
    if (font) {
      FontAttributes attributes = font->Attributes();
      attributes.underline = true;
      underlineFont_ = Font::Create(attributes);
      if (underlineFont_) SetFont(underlineFont_, true);
      AdjustWindow();
    } else {
      options_ &= ~kFitToText;  // without a font of its own the label is never resized
    }
    SetDefaultCursor();
    tooltip_ = std::make_unique<Tooltip>();
    // The tool covers the client rectangle as it is now, before any later resize, and shows the
    // target as its tip.
    if (tooltip_->Create(*this)) tooltip_->AddTool(*this, kToolId, ClientRect(), target_);
  });
}

void CHyperLink::AdjustWindow() {
  RunGuarded("CHyperLink::AdjustWindow", [&] {
    if (!(options_ & kFitToText) || !IsCreated()) return;
    Rect w = WindowRectInParent();
    Rect client = ClientRect();
    // The border sizes are the window size minus the client size, added back in MoveWindow so the
    // client area, not the whole window, matches the text.
    const int bx = w.Width() - client.Width();
    const int by = w.Height() - client.Height();

    // A one-pixel bitmap gives a device context only to measure the text with the underlined font,
    // or the label's own font when none was made.
    Bitmap scratch(1, 1);
    Dc dc(&scratch);
    dc.SelectFont(underlineFont_ ? underlineFont_ : GetFont());
    Size extent = dc.GetTextExtent(StoredText());

    const uint32_t s = Style();
    if (s & style::StaticCenterImage) {
      // Centring keeps the middle: a height of 30 with text 16 high gives d = 7, so top moves down
      // 7 and bottom up 7, leaving 16.
      int d = (w.Height() - extent.cy) / 2;
      w.top += d;
      w.bottom -= d;
    } else {
      w.bottom = w.top + extent.cy;
    }
    if ((s & style::StaticTypeMask) == style::StaticCenter) {
      // For a width of 200 and text 40 wide, d = 80 moves each side in by 80; a width of 201 gives
      // d = 80 too and leaves 41, so odd leftovers stay on the right.
      int d = (w.Width() - extent.cx) / 2;
      w.left += d;
      w.right -= d;
    } else if ((s & style::StaticTypeMask) == style::StaticRight) {
      // Right-aligned labels keep their right edge; every other type keeps its left edge.
      w.left = w.right - extent.cx;
    } else {
      w.right = w.left + extent.cx;
    }
    MoveWindow(w.left, w.top, w.Width() + bx, w.Height() + by, true);
  });
}

void CHyperLink::SetURL(const std::string& url) {
  RunGuarded("CHyperLink::SetURL", [&] {
    target_ = url;
    if (!IsCreated()) return;
    // The label is hidden while it changes size and shown again only while visible_ is set.
    ShowWindow(Show::Hide);
    AdjustWindow();
    if (tooltip_ && tooltip_->IsCreated()) tooltip_->UpdateTipText(target_, *this, kToolId);
    if (visible_) ShowWindow(Show::Show);
  });
}

void CHyperLink::SetWindowText(const std::string& text) {
  RunGuarded("CHyperLink::SetWindowText", [&] {
    if (!IsCreated()) return;
    ShowWindow(Show::Hide);
    Window::SetWindowText(text);
    AdjustWindow();
    if (visible_) ShowWindow(Show::Show);
  });
}

void CHyperLink::SetDefaultCursor() {
  RunGuarded("CHyperLink::SetDefaultCursor", [&] {
    if (g_linkCursorLooked.exchange(true)) return;
    (void)FindResource(restype::Cursor, kLinkCursorId);
  });
}

void CHyperLink::FollowLink() {
  bool opened = RunGuarded("CHyperLink::FollowLink", [&] {
    // Targets containing "mailto" anywhere pass 0 as the show value, all others 1.
    const int32_t show = target_.find("mailto") == std::string::npos ? 1 : 0;
    OpenUrlInBrowser(target_, show);
  });
  // A target counts as visited only when the guarded open returned true; otherwise colour and
  // paint stay as they were.
  if (!opened) return;
  visited_ = true;
  Invalidate(true);
}

void CHyperLink::CtlColor(Message& m) {
  // The hollow brush lets the parent's background show; after a failure there is no brush either.
  m.brush = Brush::Hollow();
  RunGuarded("CHyperLink::CtlColor", [&] {
    if (m.dc) {
      m.dc->SetTextColor(CurrentColor());
      m.dc->SetBkMode(BkMode::Transparent);
    }
  });
}

void CHyperLink::OnMouseMove(Message& m) {
  RunGuarded("CHyperLink::OnMouseMove", [&] {
    // The first move sets the hover state and captures the mouse, so later moves arrive even
    // outside the label; a move whose point leaves the client rectangle ends the hover and
    // releases the capture.
    if (!hovering_) {
      hovering_ = true;
      Invalidate(true);
      SetCapture();
    } else if (!ClientRect().Contains(PointFromParam(m.lParam))) {
      hovering_ = false;
      ReleaseCapture();
      Invalidate(true);
    }
  });
}

void CHyperLink::OnLButtonDown() {
  RunGuarded("CHyperLink::OnLButtonDown", [&] {
    // active_ stays set after the release; only losing the focus clears it.
    if (options_ & kFocusOnPress) SetFocus();
    active_ = true;
  });
}

bool CHyperLink::DoAccessibleAction() {
  if (!IsWindowVisible() || !IsWindowEnabled() || !GetDesktop()) return false;
  // The open is posted rather than run now; when the task runs it follows the link only if the
  // window it gets is a CHyperLink.
  GetDesktop()->PostTask(Handle(), [](Window& w) {
    if (auto* link = dynamic_cast<CHyperLink*>(&w)) link->FollowLink();
  });
  return true;
}

void CHyperLink::OnLButtonUp() {
  RunGuarded("CHyperLink::OnLButtonUp", [&] {
    if (active_) FollowLink();
  });
}

bool CHyperLink::OnKeyDown(Message& m) {
  bool handled = false;
  RunGuarded("CHyperLink::OnKeyDown", [&] {
    // Only the space key opens the link; any other key falls through to the static control's
    // handling.
    if (m.wParam == uint64_t(vk::Space)) {
      FollowLink();
      handled = true;
    }
  });
  return handled;
}

bool CHyperLink::PreTranslateMessage(Message& m) {
  bool result = false;
  RunGuarded("CHyperLink::PreTranslateMessage", [&] {
    // The tooltip sees each message first so it can track the mouse over the tool.
    if (tooltip_ && tooltip_->IsCreated()) tooltip_->RelayEvent(m);
    result = StaticControl::PreTranslateMessage(m);
  });
  return result;
}

intptr_t CHyperLink::WindowProc(Message& m) {
  switch (m.id) {
    case msg::ReflectedCtlColor:
      CtlColor(m);
      // Returning 1 after CtlColor lets the hollow brush and text colour set on the message stand.
      return 1;
    case msg::NcHitTest:
      // Reporting client area for every point makes the label take mouse messages itself.
      return hit::Client;
    case msg::MouseMove:
      OnMouseMove(m);
      return 0;
    case msg::LButtonDown:
      OnLButtonDown();
      return 0;
    case msg::LButtonUp:
      OnLButtonUp();
      return 0;
    case msg::KeyDown:
      if (OnKeyDown(m)) return 0;
      return StaticControl::WindowProc(m);
    case msg::SetFocus:
      // Gaining the focus counts as active, so a focused link shows the active colour until the
      // focus leaves.
      active_ = true;
      Invalidate(true);
      return 0;
    case msg::KillFocus:
      hovering_ = false;
      active_ = false;
      Invalidate(true);
      return 0;
    default:
      return StaticControl::WindowProc(m);
  }
}
