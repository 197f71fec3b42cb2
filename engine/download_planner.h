#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/download_plan.h"
#include "engine/download_target.h"
#include "engine/failure_notes.h"
#include "engine/resume_plan.h"
#include "engine/server_file_info.h"
#include "platform/fs/space_allowance.h"

// Decides what an attempt fetches: takes up the bytes an earlier run left (the data file, the part
// files of an older layout moved into it once, the counts written but not flushed in this boot) when
// the server's file is still theirs, or plans the file afresh and reserves its room. Either way the
// plan is on record in the resume state before it is returned. Runs on Download's thread only.
class CDownloadPlanner {
 public:
  struct Settings {
    // Size of the file system that holds a folder; none: unknown (the download goes ahead).
    std::function<std::optional<uint64_t>(const std::string& folder)> diskSize;
    // The kernel's boot id; empty: unknown (only flushed bytes are ever trusted).
    std::function<std::string()> bootId;
    // The data file's reservation and writes also draw on it; null: only the file system limits them.
    std::shared_ptr<platform::SpaceAllowance> partFileSpace;
  };
  // Refused: the recorded bytes are not the server's file (or the state is damaged) and go.
  // Unusable: they cannot be taken up now (their file is held, the disk is full) but stay for a
  // later attempt. Published: an earlier run put the whole file in place and was stopped before the
  // temporary folder was emptied. Stopped: a stop came while planning.
  enum class Outcome { Planned, Refused, Unusable, Published, Stopped };

  CDownloadPlanner(const DownloadTarget& target, CFailureNotes& notes, std::function<bool()> stopRequested,
                   Settings settings);

  bool HasResumeState() const;
  // The resume state's plan; none when it is damaged or was written for another address.
  std::optional<ResumePlan> ReadResume() const;
  // A plan that takes up the bytes of `state`, when the server's file (`info`, as the check found it)
  // is still the one they came from. The digest recorded with the bytes replaces the announced one.
  Outcome Resume(ResumePlan state, ServerFileInfo& info, DownloadPlan& plan);
  // A fresh plan of the file `info` describes in `requestedCount` ranges (fewer where the file or
  // the server needs it); `digested`: the file is digested as it arrives, so it goes in file order.
  // False, with the reason noted, when the file cannot fit or its data file cannot be made.
  bool Fresh(const ServerFileInfo& info, uint32_t requestedCount, bool digested, DownloadPlan& plan);
  // Removes every file the download left in the temporary folder but the transfer log.
  void Discard() const;

 private:
  bool StopRequested() const { return stopRequested_ && stopRequested_(); }
  bool FitsOnTheDisks(uint64_t fullSize);
  bool CreateDataFile(uint64_t fullSize, DownloadPlan& plan);
  Outcome OpenDataFile(uint64_t fullSize, DownloadPlan& plan);
  Outcome MovePartFilesIntoDataFile(const ResumePlan& state, DownloadPlan& plan);
  bool PublishedBefore(const ResumePlan& state) const;
  void TrustUnflushedCounts(ResumePlan& state, const CUnflushedCounts& counts) const;
  void NoteWriteFailure(const std::string& path, const platform::FileFailure& failure, uint64_t fullSize);

  const DownloadTarget& target_;
  CFailureNotes& notes_;
  const std::function<bool()> stopRequested_;
  const Settings settings_;
};
