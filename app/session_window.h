#pragma once

#include <cstdint>
#include <string>

#include "app/session_state.h"
#include "engine/engine_interfaces.h"

// What a session driver thread may do to the download window. The driver reaches it only through
// a CSessionLink, so that an abandoned attempt can no longer touch the window.
class ISessionWindow : public IGUIInterface {
 public:
  virtual bool CancelRequested() const = 0;
  virtual int32_t AttemptCounter() const = 0;
  virtual void ResetAttemptCounter() = 0;
  virtual void SetSessionState(SessionState state) = 0;
  virtual void SetStatisticsLine(const std::string& text) = 0;
  virtual void SetDestinationLine(const std::string& text) = 0;
  virtual void HideToTray() = 0;
  // The installer could not be opened: the window tells the user where it is before it closes.
  virtual void NoteInstallerNotOpened(const std::string& path) = 0;
  // Posts the close command after a success, the session-failed message after a failure.
  virtual void PostSessionResult(bool success) = 0;
};
