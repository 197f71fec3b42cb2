#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/unflushed_counts.h"
#include "platform/fs/data_file.h"

// One piece of a plan: a byte range of the file and how much of it is already on the disk.
struct PlannedPiece {
  int64_t start = 0;         // first byte
  int64_t end = 0;           // last byte, inclusive
  uint64_t assigned = 0;     // end - start + 1
  uint64_t downloaded = 0;   // bytes kept from an earlier run

  bool Complete() const { return downloaded == assigned; }
};

// What the planner hands the transfer: the pieces to fetch (the `count` ranges the workers start
// with, then the pieces that wait for a worker), how to ask for them, and the data file they go
// into, its size reserved. Recorded in the resume state before any worker counts a byte.
struct DownloadPlan {
  bool resumed = false;
  uint32_t count = 1;
  uint64_t fullSize = 0;
  std::vector<PlannedPiece> pieces;
  // If-Range of every request: the validator stored with the bytes on disk; empty: none to send.
  std::string ifRange;
  // A range may be continued from where an answer ended: a validator or a whole-file check tells
  // two versions apart.
  bool mayContinueRange = false;
  std::shared_ptr<platform::DataFile> dataFile;
  // Counts of written but unflushed bytes, saved beside the resume state while the transfer runs.
  std::shared_ptr<CUnflushedCounts> unflushed;
};
