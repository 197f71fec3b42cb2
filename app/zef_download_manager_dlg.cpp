/*
 * The download window. It builds the skinned dialog, runs one download attempt at a time on a
 * driver thread that reports through a fresh CSessionLink, and shows those reports. It also
 * handles pause and resume, holding for a metered network, hiding to the tray, and the close
 * confirmation. OnInitDialog creates the controller, the metered gate and the tray thread, then
 * calls StartSession. A reported failure posts WM_SESSIONFAILED, whose handler abandons the
 * attempt and starts a new one until kRetryLimit is reached. A success posts the cancel command,
 * which closes the window through OnCancel. State shared with other threads is kept in atomics or
 * guarded by reasonMutex_ and unopenedMutex_.
 */
#include "app/zef_download_manager_dlg.h"

#include <algorithm>
#include <iterator>

#include "app/failure_notice.h"
#include "app/log_on_entry.h"
#include "app/open_failure_notice.h"
#include "app/progress_text.h"
#include "app/session_driver.h"
#include "controls/message_box_2d.h"
#include "engine/engine_globals.h"
#include "platform/fs/module_path.h"
#include "platform/ui/dc.h"
#include "platform/ui/desktop.h"
#include "platform/ui/resources.h"
#include "resources/download_window_template.h"
#include "resources/resource_ids.h"
#include "support/cpu_info.h"

using namespace platform::ui;

namespace {

constexpr Color kTitleColor = 0x89341A;
constexpr Color kWhite = 0xFFFFFF;
constexpr int kLabelFontHeight = 15;
constexpr int kHeadingFontHeight = 21;
constexpr int kPercentToRestore = 99;
constexpr char kCloseToTrayName[] = "Close to tray";
constexpr char kMinimizeToTrayName[] = "Minimize to tray";
// Distances of the white panel from the client edges.
constexpr int kPanelLeft = 17;
// Paint fills the panel from left + 17 to right - 17 and from top + 43 to bottom - 16, both ends
// included.
constexpr int kPanelRightInset = 17;
constexpr int kPanelTop = 43;
constexpr int kPanelBottomInset = 16;

// The answer picks the failure link and tells the driver which build to fetch; both are given as
// is64bit_ != 0.
int32_t AskIs64Bit() {
  CCPUInfo info;
  return info.isOS64bit();
}

}  // namespace

// The retry budget reads its clock and sleeps through system_, so the session system that is
// passed in decides the timing of the retries.
CZefDownloadManagerDlg::CZefDownloadManagerDlg(std::shared_ptr<const Font> buttonFont,
                                               std::shared_ptr<ISessionSystem> system)
    : Dialog(DownloadWindowTemplate(), nullptr),
      skin_(std::make_unique<CVintrelDlgBitmaps>(*this, IDC_TITLE_LEFT, IDC_TITLE_MIDDLE)),
      labelFont_(CZefFont::NewZefFont(kLabelFontHeight)),
      buttonFont_(std::move(buttonFont)),
      system_(std::move(system)),
      retry_(std::make_shared<CSessionRetry>(
          std::make_shared<CRequestBudget>([system = system_] { return system->Now(); },
                                           [system = system_](CRequestBudget::Ms ms) {
                                             system->SleepMs(static_cast<uint32_t>(ms.count()));
                                           }),
          CRetryBackoff())),
      is64bit_(AskIs64Bit()) {
  // With no icon resource, appIcon_ stays null and OnInitDialog sets no icon.
  if (std::optional<Bitmap> icon = LoadIconResource(resource_id::kAppIcon)) appIcon_ = std::make_shared<const Bitmap>(std::move(*icon));
}

CZefDownloadManagerDlg::~CZefDownloadManagerDlg() {
  // A window that goes without the close handler ends its attempt as that handler does, stopped
  // and waited for: an attempt left running would go on to open the installer and empty the
  // temporary folder with no window, and meet the process's exit. After the handler this only
  // waits once more for a driver that outlived its wait.
  cancelFlag_.fetch_add(1);
  // Nothing of the network watch reaches for this window any more.
  system_->SetMeteredListener({});
  // A suspended pool is resumed first, so its workers can run on to the stop instead of holding up
  // the join.
  if (paused_.load() && controller_) controller_->threadPool->ResumeAll();
  AbandonSession();
  KeepAwake(false);
  // Whatever of the last attempt still runs can no longer reach this window.
  if (link_) link_->Detach();
  if (IsCreated()) DestroyWindow();
  skin_.reset();
  driverThread_.reset();
  controller_.reset();
  tray_->stopEvent.Set();
  tray_->Delete();
  tray_->quitEvent.Set();
  // A tray thread that has not ended by then ends on its own; it only holds the shared record.
  if (trayThread_) trayThread_->Join(kTrayThreadWaitMs);
  trayThread_.reset();
  tray_->Detach();
}

void CZefDownloadManagerDlg::DoDataExchange(DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  dx.Control(IDC_TITLE, title_);
  dx.Control(IDC_TITLE_LEFT, titleLeft_);
  dx.Control(IDC_TITLE_RIGHT, titleRight_);
  dx.Control(IDC_LOGO, logo_);
  dx.Control(IDC_HEADING, heading_);
  dx.Control(IDC_CAPTION_DESTINATION, captionDestination_);
  dx.Control(IDC_CAPTION_STATISTICS, captionStatistics_);
  dx.Control(IDC_CAPTION_TIME_LEFT, captionTimeLeft_);
  dx.Control(IDC_CAPTION_RATE, captionRate_);
  dx.Control(IDC_DESTINATION, destination_);
  dx.Control(IDC_STATISTICS, statistics_);
  dx.Control(IDC_TIME_LEFT, timeLeft_);
  dx.Control(IDC_RATE, rate_);
  dx.Control(IDC_CAPTION_DOWNLOADING, captionDownloading_);
  dx.Control(IDC_PAUSE, pauseButton_);
  // The Cancel button uses the dialog's cancel command id, the same command that PostSessionResult
  // and OnSessionFailed post to close the window.
  dx.Control(cmd::Cancel, cancelButton_);
  dx.Control(IDC_MINIMIZE_TO_TRAY, minimizeButton_);
  dx.Control(IDC_CLOSE_TO_TRAY, closeButton_);
  dx.Control(IDC_PROGRESS, progress_);
}

// The caption font is applied only when it was asked for and was created. A null text keeps the
// template's text.
void CZefDownloadManagerDlg::StyleLabel(CColorStatic& label, const char* text, bool captionFont) {
  if (captionFont && labelFont_ && labelFont_->Font()) label.SetFont(labelFont_->Font(), true);
  label.SetTextColor(0);
  label.SetBkColor();
  if (text) label.SetWindowText(text);
}

bool CZefDownloadManagerDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  title_.SetFont(skin_->TitleFont(), true);
  title_.SetTextColor(kTitleColor);
  title_.SetWindowText(kTitle);
  SetWindowText(kTitle);
  if (appIcon_) SetIcon(appIcon_);

  if (logo_.LoadFromResource()) logo_.StartDisplay();

  StyleLabel(captionDownloading_, "Downloading Quorvel...", true);
  StyleLabel(captionDestination_, "Downloading To :", true);
  StyleLabel(captionStatistics_, "Statistics :", true);
  StyleLabel(captionTimeLeft_, "Estimated time left :", true);
  StyleLabel(captionRate_, "Transfer rate :", true);

  if (headingFont_.Create(kHeadingFontHeight)) heading_.SetFont(headingFont_.Font(), true);
  StyleLabel(heading_, kTitle, false);

  for (CColorStatic* line : {&destination_, &statistics_, &timeLeft_, &rate_}) StyleLabel(*line, nullptr, false);
  // The rectangle is saved before any text is set, so FitStatisticsLine always measures against
  // the template size and never against a size it grew earlier.
  statisticsRect_ = statistics_.WindowRectInParent();

  for (CxSkinButton* button : {&pauseButton_, &cancelButton_}) {
    button->SetSkin();
    if (buttonFont_) button->SetFont(buttonFont_, true);
  }
  pauseButton_.SetWindowText(kPauseText);
  cancelButton_.SetWindowText("Cancel");

  WriteLogOnEntry();

  closeButton_.LoadBitmaps(resource_id::kCloseButton, resource_id::kCloseButtonPressed,
                           resource_id::kCloseButton, 0);
  closeButton_.SizeToContent();
  minimizeButton_.LoadBitmaps(resource_id::kMinimizeButton, resource_id::kMinimizeButtonPressed,
                              resource_id::kMinimizeButton, 0);
  minimizeButton_.SizeToContent();
  // Picture buttons: their names are what a screen reader says for them.
  closeButton_.SetAccessibleName(kCloseToTrayName);
  minimizeButton_.SetAccessibleName(kMinimizeToTrayName);

  tray_->LoadIcons();

  // The caption above the bar is what it measures.
  progress_.SetAccessibleName(captionDownloading_.GetWindowText());
  // The range is 0 to 100, to match the percents that UpdatePercent passes straight to the bar.
  progress_.SendMessage(msg::ProgressSetRange, 0, MakeLParam(0, 100));
  progress_.SendMessage(msg::ProgressSetPos, 0);

  controller_ = std::make_shared<CDownloadController>();
  // The network watch tells the gate on its own thread; the window follows the gate on its own.
  Desktop* desktop = GetDesktop();
  const uint32_t handle = Handle();
  // The gate calls this on the network watch's thread. The window is reached only by a task posted
  // to its handle, which then runs FollowMeteredGate on the user-interface thread.
  meteredGate_ = std::make_shared<CMeteredGate>(startedAtLogOn, [desktop, handle] {
    if (desktop) {
      desktop->PostTask(handle, [](Window& w) { static_cast<CZefDownloadManagerDlg&>(w).FollowMeteredGate(); });
    }
  });
  system_->SetMeteredListener([gate = meteredGate_](bool metered) { gate->NetworkMetered(metered); });
  auto tray = tray_;
  // The thread gets a shared copy of tray_, which is what lets the destructor give up waiting for
  // it.
  trayThread_ = std::make_shared<platform::Thread>([tray] { TrayThreadProc(tray); });
  StartSession();
  return true;
}

// Each attempt gets a new link. Detaching the old one cuts off its driver while the new driver
// reports. The lambdas hold a raw controller pointer; the driver also holds controller_, so the
// object stays alive for as long as they run.
void CZefDownloadManagerDlg::StartSession() {
  {
    // The new attempt shows its own figures; the last one's reason stays until they come.
    std::lock_guard lock(reasonMutex_);
    reason_.clear();
  }
  link_ = std::make_shared<CSessionLink>(this);
  controller_->client = link_.get();
  controller_->requestBudget = retry_->Budget();
  controller_->lowSpeedLimit = lowSpeedLimit;
  controller_->partFileSpace = partFileSpace;
  CDownloadController* controller = controller_.get();
  auto driver = std::make_shared<CSessionDriver>(
      link_, controller_, [controller] { return controller->outputPath; }, system_, is64bit_ != 0, retry_,
      [controller] { return controller->LastSession(); }, meteredGate_);
  // The thread's lambda holds the driver by shared_ptr, so the driver can finish after the window
  // has gone.
  driverThread_ = std::make_shared<platform::Thread>([driver] { driver->SessionThreadProc(); });
}

void CZefDownloadManagerDlg::AbandonSession() {
  if (controller_) controller_->Stop();
  // No forced end exists: a driver that is still inside its work after the wait keeps its own
  // controller and link alive and finishes on its own, and the detached link keeps it away from here.
  if (driverThread_) driverThread_->Join(kDriverWaitMs);
  if (link_) link_->Detach();
}

// The application reads this after DoModal to learn whether a driver thread is still running.
bool CZefDownloadManagerDlg::DriverStillRunning() const { return driverThread_ && !driverThread_->Ended(); }

intptr_t CZefDownloadManagerDlg::WindowProc(Message& m) {
  switch (m.id) {
    case msg::QueryDragIcon:
      return 0;
    case msg::NcHitTest:
      // Every point counts as caption, so dragging anywhere on the window moves it.
      return hit::Caption;
    case msg::CtlColorStatic: {
      intptr_t result = Dialog::WindowProc(m);
      if (m.control && m.control->Id() == IDC_TITLE) {
        if (m.dc) m.dc->SetBkMode(BkMode::Transparent);
        // The title's static gets a transparent background and a hollow brush, so the skin's title
        // bar shows through behind the text.
        m.brush = Brush::Hollow();
      }
      return result;
    }
    case WM_SESSIONFAILED:
      return OnSessionFailed();
    case WM_TRAYNOTIFY:
      // The low word of lParam carries the mouse message id from the tray icon.
      OnTrayNotify(LowWord(uint64_t(m.lParam)));
      return 0;
    case WM_BRINGTOFRONT:
      BringToFront(m.text);
      return 0;
    case msg::TrayHostChanged:
      OnTrayHostChanged(TrayHost(m.wParam));
      return 0;
    default:
      return Dialog::WindowProc(m);
  }
}

bool CZefDownloadManagerDlg::OnCommand(int id, int code, Window* control) {
  switch (id) {
    case IDC_PAUSE:
      PauseOrResume();
      return true;
    case IDC_CLOSE_TO_TRAY:
      HideToTray();
      return true;
    case IDC_MINIMIZE_TO_TRAY:
      MinimizeToTray();
      return true;
    default:
      return Dialog::OnCommand(id, code, control);
  }
}

void CZefDownloadManagerDlg::EraseBackground(Dc& dc) { skin_->DoGradientFill(dc); }

void CZefDownloadManagerDlg::Paint(Dc& dc) {
  const Rect c = ClientRect();
  skin_->OnSize();
  auto place = [](Window& w, int x, int y) {
    if (w.IsCreated()) w.SetWindowPos(x, y, 0, 0, swp::NoSize | swp::NoZOrder);
  };
  // The buttons are placed from the right edge. With right 400 and a width of 20, close goes to x
  // 373 and minimize to x 351.
  const int closeWidth = closeButton_.ClientRect().Width();
  place(title_, c.left + 35, c.top + 7);
  place(closeButton_, c.right - closeWidth - 7, c.top + 5);
  place(minimizeButton_, c.right - 2 * closeWidth - 9, c.top + 5);
  DrawFrame(dc, c.left, c.top, c.right - 1, c.bottom - 1);
  for (int x = c.left + kPanelLeft; x <= c.right - kPanelRightInset; ++x) {
    dc.FillSolidRect({x, c.top + kPanelTop, x + 1, c.bottom - kPanelBottomInset + 1}, kWhite);
  }
  // A paint while the window belongs in the tray hides it again.
  if (!visible_.load()) ShowWindow(Show::Hide);
}

// ------------------------------------------------------------------ progress reports

void CZefDownloadManagerDlg::UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) {
  // Reports that arrive once closing has begun are dropped.
  if (cancelFlag_.load()) return;
  KeepAwake(true);
  {
    std::lock_guard lock(reasonMutex_);
    // While a reason is set, the line shows the reason instead of the figures. StartSession clears
    // it.
    if (reason_.empty()) ShowStatisticsLocked(StatisticsText(downloaded, totalSize));
  }
  uint64_t expected = 0;
  // The total is stored only while the stored value is still 0. First reports of 0 and then 1000
  // store 1000, and a later 2000 is ignored.
  rememberedTotal_.compare_exchange_strong(expected, totalSize);
  figuresShown_.store(true);
  // A paused transfer reads nothing: what a report right after the pause measured came before it.
  if (paused_.load()) {
    rate_.SetWindowText(RateText(0.0));
    return;
  }
  rate_.SetWindowText(RateText(rateKBps));
  // With nothing arriving no estimate stands: an old one would claim the download is nearly done.
  const std::optional<uint64_t> seconds = SecondsLeft(rememberedTotal_.load(), downloaded, rateKBps);
  timeLeft_.SetWindowText(seconds ? TimeLeftText(*seconds) : std::string(kUnknownTimeLeftText));
}

void CZefDownloadManagerDlg::SetStatisticsLine(const std::string& text) {
  std::lock_guard lock(reasonMutex_);
  ShowStatisticsLocked(text);
}

// The caller holds reasonMutex_. lastLine_ is updated even while the metered text is shown, so
// FollowMeteredGate can restore the latest line once the hold lifts.
void CZefDownloadManagerDlg::ShowStatisticsLocked(const std::string& text) {
  lastLine_ = text;
  if (!meteredReasonShown_) SetStatistics(text);
}

void CZefDownloadManagerDlg::SetStatistics(const std::string& text) {
  statistics_.SetWindowText(text);
  // Fitting is posted to the user-interface thread. This setter can be called from the driver
  // thread, and fitting needs the new text in place.
  if (Desktop* desktop = GetDesktop(); desktop && IsCreated()) {
    desktop->PostTask(Handle(), [](Window& w) { static_cast<CZefDownloadManagerDlg&>(w).FitStatisticsLine(); });
  }
}

// Measures the text wrapped to the line's width. If it is taller than its rectangle, the line
// extends down over the time-left row and then the rate row, hiding each row it covers. Example:
// rectangle 100–120 and 35 needed. Then 135 > 120, so bottom becomes the rate row's top (say 140)
// and covered becomes 1. Since 135 ≤ 140 the loop stops, and only the time-left row is hidden.
// Shorter text later shows every row again and returns the line to its template height.
void CZefDownloadManagerDlg::FitStatisticsLine() {
  if (!statistics_.IsCreated() || statisticsRect_.Height() <= 0) return;
  MemoryDc dc;
  dc.SelectFont(statistics_.GetFont());
  Rect needed{0, 0, statisticsRect_.Width(), 0};
  dc.DrawText(statistics_.GetWindowText(), needed,
              dt::CalcRect | StaticControl::TextFormatForStyle(statistics_.Style()));
  // The rows below, in order, each up to where the next one starts; the destination row stays.
  struct Row {
    Window* caption;
    Window* line;
  };
  const Row rows[] = {{&captionTimeLeft_, &timeLeft_}, {&captionRate_, &rate_}};
  auto top = [](const Row& row) {
    return std::min(row.caption->WindowRectInParent().top, row.line->WindowRectInParent().top);
  };
  const int limits[] = {top(rows[0]), top(rows[1]),
                        std::min(captionDestination_.WindowRectInParent().top, destination_.WindowRectInParent().top)};
  int bottom = statisticsRect_.bottom;
  size_t covered = 0;
  while (covered < std::size(rows) && statisticsRect_.top + needed.Height() > bottom) bottom = limits[++covered];
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Show show = i < covered ? Show::Hide : Show::Show;
    rows[i].caption->ShowWindow(show);
    rows[i].line->ShowWindow(show);
  }
  statistics_.SetWindowPos(0, 0, statisticsRect_.Width(), bottom - statisticsRect_.top, swp::NoMove | swp::NoZOrder);
  statistics_.Invalidate();
}

void CZefDownloadManagerDlg::ShowNothingMoving() {
  // Until the first figures arrive, the template's placeholders stay.
  if (!figuresShown_.load()) return;
  rate_.SetWindowText(RateText(0.0));
  timeLeft_.SetWindowText(paused_.load() ? kPausedText : kUnknownTimeLeftText);
}

void CZefDownloadManagerDlg::UpdateReason(const std::string& reason) {
  if (cancelFlag_.load()) return;
  std::lock_guard lock(reasonMutex_);
  reason_ = reason;
  // An empty reason only clears reason_. The figures come back with the next UpdateProgress.
  if (!reason_.empty()) ShowStatisticsLocked(reason_);
}

void CZefDownloadManagerDlg::UpdatePercent(int32_t percent) {
  if (cancelFlag_.load()) return;
  // The bar never goes back. After a retry, a new attempt reporting 10 after an earlier 40 leaves
  // the bar at 40, because nothing resets lastPercent.
  if (percent < tray_->lastPercent.load()) return;
  progress_.SendMessage(msg::ProgressSetPos, uint64_t(percent));
  tray_->lastPercent.store(percent);
  // From 99 percent on, the tray icon is removed and the window is shown and brought forward, so
  // the user sees the end.
  if (percent >= kPercentToRestore) {
    tray_->stopEvent.Set();
    tray_->Delete();
    visible_.store(true);
    ShowWindow(Show::Show);
    ShowWindow(Show::Restore);
    SetForegroundWindow();
    Invalidate(true);
  }
}

// ------------------------------------------------------------------ pause, close, tray

void CZefDownloadManagerDlg::PauseOrResume() {
  // The button's text holds the pause state: showing kPauseText means the download is running.
  if (pauseButton_.GetWindowText() == kPauseText) {
    Pause();
    return;
  }
  // The user's Resume is the word to go on over a metered network too, for the rest of the run.
  if (meteredGate_) meteredGate_->Override();
  Resume();
  // The statistics line and the tray tooltip are brought back in line with the gate after the
  // override.
  FollowMeteredGate();
}

void CZefDownloadManagerDlg::Pause() {
  if (controller_) controller_->threadPool->SuspendAll();
  paused_.store(true);
  ShowNothingMoving();
  timeLeft_.SetWindowText(kPausedText);
  KeepAwake(false);
  pauseButton_.SetWindowText(kResumeText);
}

void CZefDownloadManagerDlg::Resume() {
  pausedForMetered_ = false;
  paused_.store(false);
  if (controller_) controller_->threadPool->ResumeAll();
  pauseButton_.SetWindowText(kPauseText);
}

// Acts only when the hold changes. pausedForMetered_ separates the gate's own pause from the
// user's: if the user paused before the hold, no Pause happens here, and lifting the hold does not
// resume.
void CZefDownloadManagerDlg::FollowMeteredGate() {
  if (cancelFlag_.load() || !meteredGate_) return;
  const bool held = meteredGate_->Held();
  {
    std::lock_guard lock(reasonMutex_);
    if (held == meteredReasonShown_) return;
    meteredReasonShown_ = held;
    SetStatistics(held ? std::string(CMeteredGate::kWaitingText) : lastLine_);
  }
  // Hidden in the tray, the window speaks through the icon's tooltip.
  tray_->SetReason(held ? CMeteredGate::kWaitingText : "");
  if (held && !paused_.load()) {
    // The workers stop where a pause stops them: the bytes so far stay, and no request goes out.
    Pause();
    pausedForMetered_ = true;
  } else if (!held && pausedForMetered_) {
    Resume();
  }
}

void CZefDownloadManagerDlg::KeepAwake(bool transferring) {
  std::lock_guard lock(awakeMutex_);
  // Staying awake is asked for only while bytes move, the download is not paused and the window is
  // not closing. The mutex keeps requests from the driver and user-interface threads in order.
  system_->KeepAwake(transferring && !paused_.load() && !cancelFlag_.load());
}

// This runs for the Cancel button, for the close posted after a success, and at the retry limit. A
// notification goes out first if the user is away. A completed session skips the confirmation but
// points to an installer that could not be opened. States outside 0 to Failed return without doing
// anything.
void CZefDownloadManagerDlg::OnCancel() {
  if (cancelFlag_.load()) return;
  const int32_t state = sessionState_.load();
  if (state == SessionState::Completed) NotifyIfAway(kCompletedSummary, kCompletedBody);
  if (state == SessionState::Failed) NotifyIfAway(kFailedSummary, kFailedBody);
  if (state != SessionState::Completed) {
    if (state < 0 || state > SessionState::Failed) return;
    if (!ConfirmClose()) return;
    // The box runs its own loop: the window may have started closing meanwhile.
    if (cancelFlag_.load()) return;
  } else {
    TellWhereTheInstallerIs();
    if (cancelFlag_.load()) return;
  }
  Desktop* desktop = GetDesktop();
  if (desktop) desktop->BeginWaitCursor();
  // The flag is raised before AbandonSession, so reports that come in during the join are dropped.
  cancelFlag_.fetch_add(1);
  KeepAwake(false);
  g_StopDownload.fetch_add(1);
  if (paused_.load() && controller_) controller_->threadPool->ResumeAll();
  AbandonSession();
  Dialog::OnCancel();
  if (desktop) desktop->EndWaitCursor();
}

bool CZefDownloadManagerDlg::ConfirmClose() {
  CMessageBox2D box(this);
  const bool failed = sessionState_.load() == SessionState::Failed;
  if (failed) {
    box.singleButton = true;
    box.messageText = FailureNoticeMessage(platform::ExecutablePath().value_or(""));
    box.SetLink(kFailureLinkText, FailureLinkAddress(is64bit_ != 0));
  } else {
    box.messageText = kConfirmCancelText;
  }
  box.DoModal();
  // A failure shows a single-button notice and always counts as agreement to close.
  return failed || box.yesPressed;
}

void CZefDownloadManagerDlg::TellWhereTheInstallerIs() {
  std::string installer;
  {
    std::lock_guard lock(unopenedMutex_);
    // exchange takes the path and clears it, so the box appears at most once.
    installer = std::exchange(unopenedInstaller_, std::string());
  }
  if (installer.empty()) return;
  CMessageBox2D box(this);
  box.singleButton = true;
  box.messageText = OpenFailureMessage(installer);
  box.DoModal();
}

void CZefDownloadManagerDlg::NoteInstallerNotOpened(const std::string& path) {
  std::lock_guard lock(unopenedMutex_);
  unopenedInstaller_ = path;
}

bool CZefDownloadManagerDlg::TrayShown() const {
  const Desktop* desktop = GetDesktop();
  // Without a desktop, the tray counts as shown.
  return !desktop || desktop->CurrentTrayHost() != TrayHost::None;
}

void CZefDownloadManagerDlg::HideToTray() {
  // Where nothing shows tray icons a hidden window could not be found again: it waits minimised in
  // the task list instead.
  if (!TrayShown()) {
    ShowWindow(Show::Minimize);
    return;
  }
  visible_.store(false);
  Invalidate(true);
  tray_->Add();
  tray_->StartAnimation();
}

void CZefDownloadManagerDlg::MinimizeToTray() {
  // The window is minimised first, so where no tray exists it is left minimised in the task list.
  ShowWindow(Show::Minimize);
  if (!TrayShown()) return;
  ShowWindow(Show::Hide);
  HideToTray();
}

void CZefDownloadManagerDlg::OnTrayHostChanged(TrayHost host) {
  // If the tray host goes away while the window is hidden, the window comes back minimised so it
  // can still be found.
  if (host != TrayHost::None || visible_.load()) return;
  tray_->stopEvent.Set();
  tray_->Delete();
  visible_.store(true);
  ShowWindow(Show::Minimize);
}

void CZefDownloadManagerDlg::NotifyIfAway(const char* summary, const char* body) {
  Desktop* desktop = GetDesktop();
  if (!desktop) return;
  // No notification is shown when the window is visible, not minimised and the active toplevel.
  if (visible_.load() && IsWindowVisible() && !IsMinimized() && desktop->IsActiveTopLevel(*this)) return;
  const uint32_t handle = Handle();
  desktop->ShowNotification({kTitle, summary, body}, [desktop, handle] {
    if (Window* w = desktop->FromHandle(handle)) w->SendMessage(WM_BRINGTOFRONT);
  });
}

void CZefDownloadManagerDlg::BringToFront(const std::string& activationToken) {
  // A token from another copy or from the notification allows the window to take focus. An empty
  // token is skipped.
  if (Desktop* desktop = GetDesktop(); desktop && !activationToken.empty()) desktop->AcceptActivationToken(activationToken);
  if (!visible_.load()) RestoreFromTray();
  ShowWindow(Show::Restore);
  SetForegroundWindow();
}

void CZefDownloadManagerDlg::RestoreFromTray() {
  tray_->stopEvent.Set();
  visible_.store(true);
  ShowWindow(Show::Show);
  ShowWindow(Show::Restore);
  Invalidate(true);
  tray_->stopEvent.Set();
  tray_->Delete();
}

void CZefDownloadManagerDlg::OnTrayNotify(int mouseMessage) {
  switch (MessageId(mouseMessage)) {
    case msg::LButtonDown:
    case msg::LButtonDblClk:
    case msg::RButtonDown:
    case msg::RButtonDblClk:
      RestoreFromTray();
      break;
    case msg::MouseMove:
      tray_->Modify(0);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ session results

void CZefDownloadManagerDlg::PostSessionResult(bool success) {
  // Staying awake is released before the cancel check, so this still happens while closing.
  KeepAwake(false);  // nothing moves until a next attempt reports bytes
  if (cancelFlag_.load()) return;
  if (!success) ShowNothingMoving();
  // A success closes the window through the same cancel command that the button sends.
  if (success) PostMessage(msg::Command, MakeWParam(cmd::Cancel, 0), 0);
  else PostMessage(WM_SESSIONFAILED, 0, 0);
}

intptr_t CZefDownloadManagerDlg::OnSessionFailed() {
  // A failure reported while closing changes nothing: the close handler is already under way.
  if (cancelFlag_.load()) return 0;
  // Once attemptCounter_ reaches kRetryLimit, the window closes and returns 1; otherwise the
  // counter grows by one and a new attempt starts.
  if (attemptCounter_.load() >= kRetryLimit) {
    PostMessage(msg::Command, MakeWParam(cmd::Cancel, 0), 0);
    return 1;
  }
  attemptCounter_.fetch_add(1);
  AbandonSession();
  driverThread_.reset();
  // A new controller is made because a driver that outlived the join may still be holding the old
  // one.
  controller_ = std::make_shared<CDownloadController>();
  // The global stop count goes back to 0, so the new attempt does not stop at once.
  g_StopDownload.exchange(0);
  sessionState_.store(SessionState::Running);
  StartSession();
  return 0;
}
