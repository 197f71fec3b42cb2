#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/metered_gate.h"
#include "app/session_link.h"
#include "app/session_retry.h"
#include "app/session_state.h"
#include "app/session_system.h"
#include "app/session_window.h"
#include "app/zef_tray_icon.h"
#include "controls/color_static.h"
#include "controls/picture_ex_logo.h"
#include "controls/vintrel_dlg_bitmaps.h"
#include "controls/x_skin_button.h"
#include "controls/zef_font.h"
#include "engine/download_controller.h"
#include "platform/sync/thread.h"
#include "platform/ui/bitmap_button.h"
#include "platform/ui/dialog.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/static_control.h"
#include "platform/ui/tray_icon.h"

// Posted by a session driver thread after a failed session.
inline constexpr platform::ui::MessageId WM_SESSIONFAILED = platform::ui::msg::User + 100;
// Sent when a later copy of the program asks for the window: it comes out of the tray and forward.
// The message's text is the later copy's activation token, if any.
inline constexpr platform::ui::MessageId WM_BRINGTOFRONT = platform::ui::msg::User + 102;

// The program's only main window: shows the download, owns its controller, session driver thread
// and tray thread, and is the engine's client. Runs modally; closing it ends the download.
class CZefDownloadManagerDlg : public platform::ui::Dialog, public ISessionWindow {
 public:
  static constexpr int kRetryLimit = 3;
  static constexpr uint32_t kDriverWaitMs = 3000;
  static constexpr uint32_t kTrayThreadWaitMs = 5000;
  static constexpr const char* kTitle = "Quorvel Download Manager";
  static constexpr const char* kConfirmCancelText = "Are you sure to cancel download ?";
  static constexpr const char* kPausedText = "Paused...";
  // The time-left line while nothing arrives (a stall, a rate under 1 KB/s).
  static constexpr const char* kUnknownTimeLeftText = "Unknown";
  static constexpr const char* kPauseText = "Pause";
  static constexpr const char* kResumeText = "Resume";
  static constexpr const char* kCompletedSummary = "Download complete";
  static constexpr const char* kCompletedBody = "Quorvel has been downloaded and is being opened.";
  static constexpr const char* kFailedSummary = "Download failed";
  static constexpr const char* kFailedBody = "Quorvel could not be downloaded. Open the window for the download link.";

  // Control ids.
  enum : int {
    IDC_LOGO = 1000,
    IDC_PAUSE = 1001,
    IDC_CLOSE_TO_TRAY = 1002,
    IDC_MINIMIZE_TO_TRAY = 1006,
    IDC_TITLE_LEFT = 1011,
    IDC_TITLE_MIDDLE = 1012,
    IDC_TITLE = 1014,
    IDC_HEADING = 1016,
    IDC_TITLE_RIGHT = 1018,
    IDC_CAPTION_DOWNLOADING = 1022,
    IDC_CAPTION_DESTINATION = 1023,
    IDC_CAPTION_STATISTICS = 1024,
    IDC_CAPTION_TIME_LEFT = 1025,
    IDC_CAPTION_RATE = 1026,
    IDC_PROGRESS = 1027,
    IDC_DESTINATION = 1030,
    IDC_STATISTICS = 1031,
    IDC_TIME_LEFT = 1032,
    IDC_RATE = 1033,
  };

  // The button font is the application's (may be null); the system is the driver's outside world.
  explicit CZefDownloadManagerDlg(std::shared_ptr<const platform::ui::Font> buttonFont = nullptr,
                                  std::shared_ptr<ISessionSystem> system = std::make_shared<CSessionSystem>());
  ~CZefDownloadManagerDlg() override;

  // Every attempt's transfers are given up below it. Set before Create.
  CWinHttpManager::LowSpeedLimit lowSpeedLimit;
  // Every attempt's part files also draw on it; null: only the file system limits them. Set before Create.
  std::shared_ptr<platform::SpaceAllowance> partFileSpace;
  // The log-on entry started the program: the download keeps off a metered network until the user
  // resumes it. Set before Create.
  bool startedAtLogOn = false;

  intptr_t WindowProc(platform::ui::Message& m) override;

  // The engine's reports, on the session driver thread.
  void UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) override;
  void UpdatePercent(int32_t percent) override;
  // The statistics line says why the download is not getting on, in place of the byte figures,
  // until the attempt ends or the reason is withdrawn.
  void UpdateReason(const std::string& reason) override;

  // The session driver's view of the window.
  bool CancelRequested() const override { return cancelFlag_.load() != 0; }
  int32_t AttemptCounter() const override { return attemptCounter_.load(); }
  void ResetAttemptCounter() override { attemptCounter_.store(0); }
  void SetSessionState(SessionState state) override { sessionState_.exchange(state); }
  void SetStatisticsLine(const std::string& text) override;
  void SetDestinationLine(const std::string& text) override { destination_.SetWindowText(text); }
  // Hides the window and puts the animated icon in the tray. Any thread.
  void HideToTray() override;
  void NoteInstallerNotOpened(const std::string& path) override;
  void PostSessionResult(bool success) override;

  // True while a session driver thread that this window started has not ended.
  bool DriverStillRunning() const;

  // State for tests.
  SessionState GetSessionState() const { return SessionState(sessionState_.load()); }
  bool IsPaused() const { return paused_.load(); }
  bool IsVisibleFlag() const { return visible_.load(); }
  int32_t LastPercent() const { return tray_->lastPercent.load(); }
  const std::shared_ptr<CDownloadController>& Controller() const { return controller_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  bool OnCommand(int id, int code, platform::ui::Window* control) override;
  void OnCancel() override;

 private:
  void EraseBackground(platform::ui::Dc& dc) override;
  void Paint(platform::ui::Dc& dc) override;
  void PauseOrResume();
  void Pause();
  void Resume();
  // Pauses the download with the reason on show while the metered gate holds it, and lets it go on
  // once the gate opens (unless the user paused it too). User-interface thread.
  void FollowMeteredGate();
  // Shows `text` on the statistics line unless the metered gate's reason is on show; then it shows
  // when the gate opens. reasonMutex_ held.
  void ShowStatisticsLocked(const std::string& text);
  // Asks (or, after a failure, informs) before closing; true to close.
  bool ConfirmClose();
  // After a completed download whose installer did not open: says where it is.
  void TellWhereTheInstallerIs();
  intptr_t OnSessionFailed();
  void OnTrayNotify(int mouseMessage);
  void RestoreFromTray();
  void MinimizeToTray();
  // With another copy's activation token the window takes the focus for that copy's user action.
  void BringToFront(const std::string& activationToken = {});
  // Tells the user through a desktop notification when the window is hidden, minimised or not the
  // one they are looking at; picking the notification brings the window forward.
  void NotifyIfAway(const char* summary, const char* body);
  // True unless the desktop has no tray host at all.
  bool TrayShown() const;
  // A tray host appeared or went: a window hidden in a tray that is gone comes back minimised.
  void OnTrayHostChanged(platform::ui::TrayHost host);
  // Makes a link for a new attempt and starts its driver thread with the current controller.
  void StartSession();
  // Cuts the current attempt loose: stop, bounded wait, link detached.
  void AbandonSession();
  void StyleLabel(CColorStatic& label, const char* text, bool captionFont);
  // Keeps the machine awake while an attempt transfers, unless paused or closing.
  void KeepAwake(bool transferring);
  // Sets the statistics line's text, then has the user-interface thread fit the line to it. Any thread.
  void SetStatistics(const std::string& text);
  // Gives the statistics line as many of the rows below it (time left, then rate) as its text needs
  // to show whole, a reason that says which file could not be written for one; those rows are
  // hidden meanwhile, and come back with one-line texts. User-interface thread.
  void FitStatisticsLine();
  // Nothing moves (paused, or the attempt ended): the rate line reads 0 and the time left shows no
  // countdown, "Paused..." while paused and "Unknown" otherwise.
  void ShowNothingMoving();

  std::unique_ptr<CVintrelDlgBitmaps> skin_;
  std::shared_ptr<const platform::ui::Bitmap> appIcon_;
  CColorStatic title_;
  platform::ui::StaticControl titleLeft_;
  platform::ui::StaticControl titleRight_;
  CPictureExLogo logo_;
  CColorStatic heading_;
  CColorStatic captionDestination_;
  CColorStatic captionStatistics_;
  CColorStatic captionTimeLeft_;
  CColorStatic captionRate_;
  CColorStatic destination_;
  CColorStatic statistics_;
  CColorStatic timeLeft_;
  CColorStatic rate_;
  CColorStatic captionDownloading_;
  std::unique_ptr<CZefFont> labelFont_;
  CZefFont headingFont_;
  CxSkinButton pauseButton_;
  CxSkinButton cancelButton_;
  platform::ui::BitmapButton minimizeButton_;
  platform::ui::BitmapButton closeButton_;
  platform::ui::ProgressBar progress_;

  std::shared_ptr<const platform::ui::Font> buttonFont_;
  const std::shared_ptr<ISessionSystem> system_;
  // Back-off and request budget across every attempt of this window; shared with driver threads.
  const std::shared_ptr<CSessionRetry> retry_;
  // Made when the window opens; shared with driver threads and the network watch's listener.
  std::shared_ptr<CMeteredGate> meteredGate_;
  bool pausedForMetered_ = false;                 // user-interface thread; the gate's pause, not the user's
  // The current attempt: its link, controller and driver thread. User-interface thread only.
  std::shared_ptr<CSessionLink> link_;
  std::shared_ptr<CDownloadController> controller_;
  std::shared_ptr<platform::Thread> driverThread_;
  std::shared_ptr<platform::Thread> trayThread_;
  // Shared with the tray thread; holds the tray events and the last percent.
  const std::shared_ptr<CZefTrayIcon> tray_ = std::make_shared<CZefTrayIcon>(this);

  std::atomic<int32_t> attemptCounter_{0};        // driver resets it, retry handler raises it
  std::atomic<uint64_t> rememberedTotal_{0};      // driver thread (progress reports)
  std::atomic<int32_t> sessionState_{SessionState::Running};
  std::atomic<int32_t> cancelFlag_{0};            // raised by the close handler and the destructor
  std::atomic<bool> paused_{false};               // written by the user-interface thread
  const int32_t is64bit_;
  std::atomic<bool> visible_{true};               // false while hidden in the tray
  std::atomic<bool> figuresShown_{false};         // a progress report has filled the rate line
  platform::ui::Rect statisticsRect_;             // user-interface thread; the line's own, from the template
  // Orders the sleep lock's changes against a pause: a report that read "not paused" cannot take the
  // lock after the pause released it.
  std::mutex awakeMutex_;
  mutable std::mutex reasonMutex_;
  std::string reason_;                            // guarded by reasonMutex_; the current attempt's
  std::string lastLine_;                          // guarded by reasonMutex_; what the line shows without the gate
  bool meteredReasonShown_ = false;               // guarded by reasonMutex_
  mutable std::mutex unopenedMutex_;
  std::string unopenedInstaller_;                 // guarded by unopenedMutex_; set by the driver
};
