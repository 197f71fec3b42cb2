#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/metered_gate.h"
#include "app/session_link.h"
#include "app/session_retry.h"
#include "app/session_system.h"
#include "engine/download_request.h"
#include "engine/engine_interfaces.h"
#include "engine/session_report.h"

// One download attempt, run on its own thread: while its gate holds (a resume at log-on over a
// metered network) it waits without a word to the server; after a failed attempt it first waits for
// the server (a wait begun while this machine had no network ends when the network comes back), then
// builds the request, runs the download and, on success, removes the log-on entry, opens the
// installer (or, when nothing opens it, shows where it is) and empties the temporary folder. It
// tells the window the outcome through its link. The driver owns what it uses (link, controller,
// system), so it may outlive the window's bounded wait for it without touching freed memory.
class CSessionDriver {
 public:
  static constexpr int32_t kSegmentCount = 4;
  static constexpr int kMaxProbes = 25;
  // Without a back-off to ask; otherwise the back-off says.
  static constexpr uint32_t kProbePauseMs = CRetryBackoff::kProbePause.count();
  // A pause between probes notices a cancel this quickly.
  static constexpr uint32_t kCancelPollMs = 250;
  // How often the disk is asked for room after a full disk.
  static constexpr uint32_t kRoomPollMs = 5000;
  static constexpr const char* kConnectingText = "Connecting...";
  static constexpr const char* kCompanyFolder = "Tarnvale/";
  static constexpr const char* kTempFolderName = "ZefDownloadTemp/";
  // Shown while no temporary folder of the user's own can be had because another account holds the
  // names; when the system would not make one its own reason is shown ("Cannot write ...: ...").
  static constexpr const char* kNoTempFolderText = "Cannot download: another account holds the temporary folder";

  // `retry` (may be null: no waits) spaces the attempts; `report` tells how the download went;
  // `gate` (may be null: never held) keeps every request back while it holds.
  CSessionDriver(std::shared_ptr<CSessionLink> link, std::shared_ptr<IController> controller,
                 std::function<std::string()> outputPath, std::shared_ptr<ISessionSystem> system, bool is64bit,
                 std::shared_ptr<CSessionRetry> retry = nullptr, std::function<SessionReport()> report = nullptr,
                 std::shared_ptr<CMeteredGate> gate = nullptr);

  // The thread's whole body.
  void SessionThreadProc();
  // Builds the request, runs the download and the completion steps; true on success.
  bool RunSession();

  // The request for this machine, with the folders prepared; `destinationFellBack` is set when the
  // installer goes into the temporary folder because there is no desktop folder.
  DownloadRequest BuildRequest(bool& destinationFellBack);

 private:
  // Waits while the gate holds; false when the user cancelled meanwhile.
  bool WaitForGate();
  // Waits until the back-off lets the next session start; false when the user cancelled meanwhile.
  bool WaitForNextSession();
  // Waits for the server as a retry does; false when the user cancelled meanwhile.
  bool WaitForServer();
  // After a full disk: waits, without asking the server, until the disk has the room the last
  // session lacked; false when the user cancelled meanwhile.
  bool WaitForRoom();
  // Logs why the installer did not open, shows it in the file manager and has the window say where it is.
  void ReportInstallerNotOpened(const std::string& installer, const std::string& reason);
  // Tells the back-off how the session went.
  void ReportSession(bool completed);
  // The installer's address for this machine.
  std::string_view ProductUrl() const;
  // Sleeps, waking early for a cancel; false when cancelled. A pause drawn while this machine had
  // no network (at `offlineSince`) also ends as soon as the network comes back.
  bool SleepUnlessCancelled(uint32_t ms, std::optional<CSessionRetry::Ms> offlineSince = std::nullopt);
  // One slice of a wait; a return of the network ends it early when the wait was drawn offline.
  void Pause(uint32_t ms, std::optional<CSessionRetry::Ms> offlineSince);
  // Whether a wait drawn offline at `offlineSince` is over because the network came back since.
  bool NetworkReturnedSince(std::optional<CSessionRetry::Ms> offlineSince);

  const std::shared_ptr<CSessionLink> link_;
  const std::shared_ptr<IController> controller_;
  const std::function<std::string()> outputPath_;
  const std::shared_ptr<ISessionSystem> system_;
  const bool is64bit_;
  const std::shared_ptr<CSessionRetry> retry_;
  const std::function<SessionReport()> report_;
  const std::shared_ptr<CMeteredGate> gate_;
  // Why the last BuildRequest found no temporary folder; empty when it found one. Driver thread only.
  std::string noTempFolderText_;
};
