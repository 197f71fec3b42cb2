#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "app/session_window.h"

// The one way from a session driver thread (and its controller's progress reports) to the window.
// The window detaches it when it abandons the attempt (a retry, or closing); from then on every call
// does nothing and the link reports a cancel, so a driver thread that outlives its bounded wait
// cannot reach a newer attempt's state or a destroyed window. Calls hold the link's lock while they
// run; the window's side of them never waits for the user-interface thread, so Detach cannot block
// for long.
class CSessionLink : public ISessionWindow {
 public:
  explicit CSessionLink(ISessionWindow* window) : window_(window) {}

  // Cuts the link; returns once no call is running into the window any more.
  void Detach();
  bool Attached() const;

  bool CancelRequested() const override;
  int32_t AttemptCounter() const override;
  void ResetAttemptCounter() override;
  void SetSessionState(SessionState state) override;
  void SetStatisticsLine(const std::string& text) override;
  void SetDestinationLine(const std::string& text) override;
  void HideToTray() override;
  void NoteInstallerNotOpened(const std::string& path) override;
  void PostSessionResult(bool success) override;
  void UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) override;
  void UpdatePercent(int32_t percent) override;
  void UpdateReason(const std::string& reason) override;

 private:
  mutable std::mutex m_;
  ISessionWindow* window_ = nullptr;  // guarded by m_; null once detached
};
