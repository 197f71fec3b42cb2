/*
 * Builds a dialog window and its controls from a DialogTemplate, runs it modally or modeless, and
 * applies the dialog keyboard rules. DoModal and Create both go through CreateFromTemplate. It
 * makes the window hidden, makes one control per template item, sends msg::InitDialog (where
 * OnInitDialog runs DoDataExchange through UpdateData) and only then shows the window. EndDialog
 * records the result and sets ended_, which the loop in DoModal checks. PreTranslateMessage turns
 * Escape, Enter and Tab into commands or focus moves, and commands then reach OnCommand, OnOK and
 * OnCancel through WindowProc.
 */
#include "platform/ui/dialog.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/desktop.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/resources.h"
#include "platform/ui/static_control.h"

namespace platform::ui {

namespace {

// Owner-drawn buttons count as push buttons, so Enter on a focused one sends that button's own
// command instead of the default button's.
bool IsPushButton(Window* w) {
  if (!dynamic_cast<Button*>(w)) return false;
  const uint32_t type = w->Style() & style::ButtonTypeMask;
  return type == style::ButtonPush || type == style::ButtonDefPush || type == style::ButtonOwnerDraw;
}

// Disabled tab stops fail here, which is how NextDlgCtrl skips a disabled button.
bool CanTakeFocus(Window* w) {
  // Its own visible flag: the dialog itself is still hidden while it initialises.
  return (w->Style() & style::TabStop) && (w->Style() & style::Visible) && w->IsWindowEnabled();
}

}  // namespace

// Binds only once: a member that already has a window is left alone, so later UpdateData calls do
// not bind again. The template-made control with this id hands its place to the member, and its
// object is then erased from ownedControls_ and so deleted. The member stays as the dialog's child
// for that id.
void DataExchange::Control(int id, Window& member) {
  if (member.IsCreated()) return;
  Window* existing = dialog_.ChildById(id);
  if (!existing) return;
  member.TakeOver(*existing);
  std::erase_if(dialog_.ownedControls_, [existing](const std::unique_ptr<Window>& w) { return w.get() == existing; });
}

// An unknown id is ignored in both directions, leaving the member and the controls unchanged.
void DataExchange::Text(int id, std::string& member) {
  Window* ctl = dialog_.ChildById(id);
  if (!ctl) return;
  if (saving_) member = ctl->GetWindowText();
  else ctl->SetWindowText(member);
}

Dialog::~Dialog() {
  if (IsCreated()) DestroyWindow();
}

// The template position is in dialog units relative to the owner's top-left corner on screen, or
// to the screen when there is no owner. The negative font height asks Font::Create for a pixel
// size rather than a cell height.
bool Dialog::CreateFromTemplate(Desktop& desktop) {
  const auto font = Font::Create({template_.fontFace, -MulDiv(template_.fontPoints, kLogPixels, 72)});
  Window* owner = parentWindow_ && parentWindow_->IsCreated() ? parentWindow_->TopLevel() : nullptr;
  Rect rect = DialogUnitsToPixels(template_.x, template_.y, template_.cx, template_.cy);
  if (owner) rect = rect.Offset(owner->ScreenRect().left, owner->ScreenRect().top);
  CreateParams p;
  p.rect = rect;
  // The window is created hidden whatever the template says, so the controls exist and
  // initialisation runs before anything is shown; the template's Visible flag is read again below.
  p.style = template_.style & ~style::Visible;
  p.exStyle = template_.exStyle;
  p.text = template_.title;
  p.font = font;
  // Both are reset on every run, so a reused Dialog object does not end at once with the previous
  // result.
  ended_ = false;
  result_ = 0;
  if (!CreateTopLevel(desktop, owner, p)) return false;
  for (const DialogItem& item : template_.items) {
    std::unique_ptr<Window> ctl;
    switch (item.kind) {
      case ControlKind::Static: ctl = std::make_unique<StaticControl>(); break;
      case ControlKind::Button: ctl = std::make_unique<Button>(); break;
      case ControlKind::ProgressBar: ctl = std::make_unique<ProgressBar>(); break;
    }
    CreateParams cp;
    cp.id = item.id;
    cp.rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    cp.style = item.style | style::Child | (item.hidden ? 0 : style::Visible);
    cp.exStyle = item.exStyle;
    cp.text = item.text;
    cp.font = font;
    // A control that fails to create is dropped here, and the remaining items are still made.
    if (!ctl->CreateChild(*this, cp)) continue;
    if (item.imageId) {
      if (auto* st = dynamic_cast<StaticControl*>(ctl.get())) {
        if (auto bmp = LoadBitmapResource(item.imageId)) st->SetBitmap(std::make_shared<Bitmap>(std::move(*bmp)));
      }
    }
    ownedControls_.push_back(std::move(ctl));
  }
  // A nonzero InitDialog result gives the focus to the first control that can take it.
  if (SendMessage(msg::InitDialog)) NextDlgCtrl();
  // Initialisation may end or destroy the dialog; the dialog is then not shown, and the result is
  // whether the window still exists.
  if (!IsCreated() || ended_) return IsCreated();
  if (template_.style & style::Visible) {
    ShowWindow(Show::Show);
  } else {
    // A hidden template at (0, 0) is centred once initialised, as the original framework does.
    if (template_.x == 0 && template_.y == 0) CenterWindow();
    ShowWindow(Show::Show);
  }
  return true;
}

bool Dialog::Create() {
  Desktop* d = parentWindow_ && parentWindow_->GetDesktop() ? parentWindow_->GetDesktop() : Desktop::ForThisThread();
  if (!d || IsCreated()) return false;
  modal_ = false;
  return CreateFromTemplate(*d);
}

int Dialog::DoModal() {
  Desktop* d = parentWindow_ && parentWindow_->GetDesktop() ? parentWindow_->GetDesktop() : Desktop::ForThisThread();
  if (!d || IsCreated()) return -1;
  modal_ = true;
  Window* owner = parentWindow_ && parentWindow_->IsCreated() ? parentWindow_->TopLevel() : nullptr;
  // Only an owner that was enabled is disabled and later re-enabled, so an owner that was already
  // disabled stays disabled afterwards.
  const bool disableOwner = owner && owner->IsWindowEnabled();
  if (disableOwner) owner->EnableWindow(false);
  if (CreateFromTemplate(*d)) {
    // The predicate is checked as the loop runs queued work, input, timers and painting, so the
    // run ends on EndDialog or when the window is destroyed by any handler.
    d->RunUntil([this] { return ended_ || !IsCreated(); });
  }
  if (disableOwner && owner->IsCreated()) owner->EnableWindow(true);
  // Destroying here covers every exit, including a failed creation; clearing ownedControls_
  // afterwards deletes the template-made control objects once their windows are gone.
  DestroyWindow();
  ownedControls_.clear();
  // The owner is brought forward again, now that the dialog that covered it is gone.
  if (owner && owner->IsCreated() && owner->IsWindowVisible()) owner->SetForegroundWindow();
  modal_ = false;
  // A failed creation returns 0, since CreateFromTemplate cleared result_ before trying.
  return result_;
}

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  // Hiding takes effect at once; the window itself is destroyed by DoModal after its loop sees
  // ended_.
  if (IsCreated()) ShowWindow(Show::Hide);
  // Waking the backend makes a loop waiting idle in RunUntil check its done condition again
  // instead of sleeping until the next event.
  if (GetDesktop()) GetDesktop()->GetBackend().Wake();
}

// UpdateData always returns true here, so Dialog::OnOK always goes on to EndDialog.
bool Dialog::UpdateData(bool save) {
  DataExchange dx(*this, save);
  DoDataExchange(dx);
  return true;
}

bool Dialog::OnInitDialog() {
  // Fills the controls from the members; the first exchange also binds the member controls.
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(cmd::Ok);
}

void Dialog::OnCancel() { EndDialog(cmd::Cancel); }

bool Dialog::OnCommand(int id, int code, Window* control) {
  (void)code;
  (void)control;
  if (id == cmd::Ok) {
    OnOK();
    return true;
  }
  if (id == cmd::Cancel) {
    OnCancel();
    return true;
  }
  return false;
}

Brush Dialog::BackgroundBrush() const { return Brush::Solid(GetSysColor(SysColor::ButtonFace)); }

// Enter's command comes from the focused push button when it is a direct child. Otherwise it comes
// from the first child button of the default-push type, in child order, and failing both it is
// cmd::Ok.
int Dialog::DefaultCommandId() const {
  Window* focus = GetDesktop() ? GetDesktop()->Focus() : nullptr;
  if (focus && focus->Parent() == this && IsPushButton(focus)) return focus->Id();
  for (Window* c : Children()) {
    if (dynamic_cast<Button*>(c) && (c->Style() & style::ButtonTypeMask) == style::ButtonDefPush) return c->Id();
  }
  return cmd::Ok;
}

Window* Dialog::GetNextDlgGroupItem(Window* ctl, bool previous) const {
  const auto& kids = Children();
  auto it = std::find(kids.begin(), kids.end(), ctl);
  if (it == kids.end()) return nullptr;
  // The group runs from the control with style::Group at or before ctl to the next one.
  size_t start = size_t(it - kids.begin());
  while (start > 0 && !(kids[start]->Style() & style::Group)) --start;
  // Example with children static, Pause (Group), Cancel, Off, bar and ctl = Off at index 3: start
  // walks back to 1, end runs to 5, so n = 4 and i = 2, and the first step gives j = 3, the bar.
  // If no Group flag is found going back, the group starts at the first child.
  size_t end = size_t(it - kids.begin()) + 1;
  while (end < kids.size() && !(kids[end]->Style() & style::Group)) ++end;
  const size_t n = end - start;
  size_t i = size_t(it - kids.begin()) - start;
  // Steps stop before n, so ctl itself is never revisited; when no other member of the group is
  // visible and enabled, ctl is returned.
  for (size_t step = 1; step < n; ++step) {
    const size_t j = previous ? (i + n - step) % n : (i + step) % n;
    Window* w = kids[start + j];
    if (w->IsWindowVisible() && w->IsWindowEnabled()) return w;
  }
  return ctl;
}

void Dialog::NextDlgCtrl(bool previous) {
  const auto& kids = Children();
  if (kids.empty()) return;
  Window* focus = GetDesktop()->Focus();
  auto it = std::find(kids.begin(), kids.end(), focus);
  const size_t n = kids.size();
  // With no focused child the search starts just past one end: going forward from n - 1 it first
  // tries index 0, and going back from 0 it first tries n - 1.
  size_t i = it == kids.end() ? (previous ? 0 : n - 1) : size_t(it - kids.begin());
  // The step count reaches n, so the focused control itself is the last candidate; if nothing
  // qualifies, the focus stays where it was.
  for (size_t step = 1; step <= n; ++step) {
    const size_t j = previous ? (i + n - step) % n : (i + step) % n;
    if (CanTakeFocus(kids[j])) {
      kids[j]->SetFocus();
      return;
    }
  }
}

void Dialog::CenterWindow() {
  Rect area = GetDesktop()->WorkArea();
  Window* owner = Owner();
  // A hidden or minimised owner gives no useful rectangle, so the work area is used instead.
  if (owner && owner->IsWindowVisible() && !owner->IsMinimized()) area = owner->ScreenRect();
  const Rect r = WindowRectInParent();
  // Example from the tests: an owner at (100, 100) sized 400 x 300 and a 300 x 163 dialog give x =
  // 100 + 50 = 150 and y = 100 + 68 = 168.
  int x = area.left + (area.Width() - r.Width()) / 2;
  int y = area.top + (area.Height() - r.Height()) / 2;
  // Keep the dialog on the work area.
  const Rect work = GetDesktop()->WorkArea();
  // The max keeps the clamp range valid when the dialog is larger than the work area: with a work
  // area of 0..1000 and a width of 1200, the upper bound becomes 0 and the dialog sits at the left
  // edge.
  x = std::clamp(x, work.left, std::max(work.left, work.right - r.Width()));
  y = std::clamp(y, work.top, std::max(work.top, work.bottom - r.Height()));
  MoveWindow(x, y, r.Width(), r.Height(), false);
}

intptr_t Dialog::WindowProc(Message& m) {
  switch (m.id) {
    case msg::InitDialog:
      return OnInitDialog() ? 1 : 0;
    case msg::Command:
      // The command id is in the low word of wParam and the notification code in the high word.
      OnCommand(LowWord(m.wParam), HighWord(m.wParam), m.control);
      return 0;
    case msg::Close:
      // Close becomes command 2, so OnCancel and any subclass handling of that command see it in
      // one place.
      SendMessage(msg::Command, MakeWParam(cmd::Cancel, 0));
      return 0;
    default:
      return Window::WindowProc(m);
  }
}

bool Dialog::PreTranslateMessage(Message& m) {
  if (m.id != msg::KeyDown || !IsCreated()) return false;
  // The modifier flags travel in the high 32 bits of lParam.
  const bool shift = (uint64_t(m.lParam) >> 32) & mk::Shift;
  switch (int(m.wParam)) {
    case vk::Escape:
      SendMessage(msg::Command, MakeWParam(cmd::Cancel, notify::ButtonClicked));
      return true;
    case vk::Return: {
      const int id = DefaultCommandId();
      // The control is the child with that id, or null when cmd::Ok was chosen and no child has
      // that id.
      Message cmdMsg(msg::Command, MakeWParam(id, notify::ButtonClicked));
      cmdMsg.control = ChildById(id);
      Send(cmdMsg);
      return true;
    }
    case vk::Tab:
      ShowFocusCues();
      NextDlgCtrl(shift);
      return true;
    default:
      return false;
  }
}

}  // namespace platform::ui
