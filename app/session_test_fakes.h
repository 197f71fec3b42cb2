/*
 * Fakes for the session tests. FakeWindow implements ISessionWindow by storing each call in public
 * fields that a test sets beforehand or reads afterwards; it ignores progress and percent calls.
 * FakeController keeps a copy of every request passed to Download, runs an optional hook, then
 * returns the preset result; its Start always fails and its Stop always succeeds.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/session_window.h"
#include "engine/download_request.h"
#include "engine/engine_interfaces.h"

// Stand-ins shared by the session tests. The window side: records what the driver did.
class FakeWindow : public ISessionWindow {
 public:
  bool CancelRequested() const override { return cancel; }
  int32_t AttemptCounter() const override { return attempts; }
  void ResetAttemptCounter() override { attempts = 0; }
  void SetSessionState(SessionState s) override { state = s; }
  void SetStatisticsLine(const std::string& text) override { statistics = text; }
  void SetDestinationLine(const std::string& text) override { destination = text; }
  void HideToTray() override { ++hides; }
  void NoteInstallerNotOpened(const std::string& path) override { notOpened.push_back(path); }
  void PostSessionResult(bool success) override { posted.push_back(success); }
  void UpdateProgress(uint64_t, uint64_t, double) override {}
  void UpdatePercent(int32_t) override {}

  bool cancel = false;
  int32_t attempts = 0;
  SessionState state = SessionState::Running;
  std::string statistics, destination;
  int hides = 0;
  std::vector<bool> posted;
  std::vector<std::string> notOpened;
};

class FakeController : public IController {
 public:
  bool Start(DownloadRequest*) override { return false; }
  bool Download(DownloadRequest* request) override {
    // A copy is kept, so the test can still read the request after the caller's own object has
    // changed or gone.
    requests.push_back(*request);
    // The hook runs while the download call is in progress, so a test can act at that point, for
    // example by setting the window's cancel flag.
    if (onDownload) onDownload();
    return result;
  }
  bool Stop() override { return true; }

  bool result = true;
  std::function<void()> onDownload;
  std::vector<DownloadRequest> requests;
};
