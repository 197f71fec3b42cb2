#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/download_request.h"

namespace platform {
class Event;
}

// Runs and stops one download.
class IController {
 public:
  // Plans the segments, creates the workers and starts them; false when nothing can be downloaded.
  virtual bool Start(DownloadRequest* request) = 0;
  // Runs one whole download and blocks until it ends; true only for a complete joined file.
  virtual bool Download(DownloadRequest* request) = 0;
  // Aborts a running download from another thread; true when there was nothing to stop.
  virtual bool Stop() = 0;
  virtual ~IController() = default;
};

// A job the worker pool runs on one of its threads.
class IExecContext {
 public:
  // The worker's attached event; shared so that a job never holds a dangling event.
  virtual bool AttachEvent(std::shared_ptr<platform::Event> event) = 0;
  // Drains the job's queue; false when the download was stopped.
  virtual bool Execute(bool startedByStartEvent) = 0;
  virtual void DeleteContext() = 0;
  virtual void SignalEvent() = 0;
  virtual ~IExecContext() = default;
};

// The window's side of the engine; called on the thread that runs Download.
class IGUIInterface {
 public:
  virtual void UpdateProgress(uint64_t totalSize, uint64_t downloaded, double rateKBps) = 0;
  virtual void UpdatePercent(int32_t percent) = 0;
  // Why the download is not getting on, in the user's words, shown in place of the byte figures;
  // empty once no reason stands. Called when the reason changes.
  virtual void UpdateReason(const std::string& reason) { (void)reason; }
  virtual ~IGUIInterface() = default;
};
