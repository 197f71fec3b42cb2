/*
 * Forwards each ISessionWindow call to the window it was built with, holding one mutex for the
 * length of the call. Detach clears the pointer under that same mutex. From then on every
 * forwarding call does nothing, CancelRequested answers true and AttemptCounter answers 0. Because
 * each forwarded call keeps the lock until the window returns, Detach can only take the lock once
 * no such call is still inside the window.
 */
#include "app/session_link.h"

void CSessionLink::Detach() {
  // Taking the lock waits out any forwarded call that is running, so once this returns the window
  // is not reached again.
  std::lock_guard lock(m_);
  window_ = nullptr;
}

bool CSessionLink::Attached() const {
  std::lock_guard lock(m_);
  return window_ != nullptr;
}

bool CSessionLink::CancelRequested() const {
  std::lock_guard lock(m_);
  // A detached link reads as cancelled, so a driver thread still running for an abandoned attempt
  // stops instead of carrying on.
  return !window_ || window_->CancelRequested();
}

int32_t CSessionLink::AttemptCounter() const {
  std::lock_guard lock(m_);
  // 0 once detached.
  return window_ ? window_->AttemptCounter() : 0;
}

void CSessionLink::ResetAttemptCounter() {
  std::lock_guard lock(m_);
  if (window_) window_->ResetAttemptCounter();
}

void CSessionLink::SetSessionState(SessionState state) {
  std::lock_guard lock(m_);
  if (window_) window_->SetSessionState(state);
}

void CSessionLink::SetStatisticsLine(const std::string& text) {
  std::lock_guard lock(m_);
  if (window_) window_->SetStatisticsLine(text);
}

void CSessionLink::SetDestinationLine(const std::string& text) {
  std::lock_guard lock(m_);
  if (window_) window_->SetDestinationLine(text);
}

void CSessionLink::HideToTray() {
  std::lock_guard lock(m_);
  if (window_) window_->HideToTray();
}

void CSessionLink::NoteInstallerNotOpened(const std::string& path) {
  std::lock_guard lock(m_);
  if (window_) window_->NoteInstallerNotOpened(path);
}

void CSessionLink::PostSessionResult(bool success) {
  std::lock_guard lock(m_);
  if (window_) window_->PostSessionResult(success);
}

void CSessionLink::UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) {
  std::lock_guard lock(m_);
  if (window_) window_->UpdateProgress(totalSize, downloaded, rateKBps);
}

void CSessionLink::UpdateReason(const std::string& reason) {
  std::lock_guard lock(m_);
  if (window_) window_->UpdateReason(reason);
}

void CSessionLink::UpdatePercent(int32_t percent) {
  std::lock_guard lock(m_);
  if (window_) window_->UpdatePercent(percent);
}
