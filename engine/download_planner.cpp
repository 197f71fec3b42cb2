#include "engine/download_planner.h"

#include <filesystem>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/published_record.h"
#include "engine/resume_state_file.h"
#include "engine/segment_split.h"
#include "engine/whole_file_check.h"
#include "engine/work_share_plan.h"
#include "http/range_validator.h"
#include "platform/fs/durable_rename.h"
#include "platform/hash/sha256.h"
#include "support/download_log.h"

CDownloadPlanner::CDownloadPlanner(const DownloadTarget& target, CFailureNotes& notes,
                                   std::function<bool()> stopRequested, Settings settings)
    : target_(target), notes_(notes), stopRequested_(std::move(stopRequested)), settings_(std::move(settings)) {}

bool CDownloadPlanner::HasResumeState() const {
  return CResumeStateFile(target_.resumeStatePath, target_.resumeSection).Exists();
}

std::optional<ResumePlan> CDownloadPlanner::ReadResume() const {
  std::optional<ResumePlan> plan = ReadResumePlan(CResumeStateFile(target_.resumeStatePath, target_.resumeSection));
  // A damaged state, or one written for another address, is refused like a changed server file.
  if (!plan || plan->sourceUrl != target_.sourceAddress) return std::nullopt;
  return plan;
}

void CDownloadPlanner::Discard() const { CleanFolder(target_.tempFolder, kTransferLogFileName); }

void CDownloadPlanner::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure,
                                        uint64_t fullSize) {
  notes_.NoteWriteFailure(path, failure, fullSize);
}

CDownloadPlanner::Outcome CDownloadPlanner::Resume(ResumePlan state, ServerFileInfo& info, DownloadPlan& plan) {
  if (static_cast<uint64_t>(info.fileSize) != state.fullSize) return Outcome::Refused;
  // The finished file is checked against the digest of the version the bytes came from.
  if (!state.sha256.empty()) {
    if (!info.sha256.empty() && info.sha256 != state.sha256) return Outcome::Refused;
    info.sha256 = state.sha256;
  }
  // The data file holds bytes of the recorded version: every range is asked for with its validator.
  // With a check of the whole file another tag of the same size may be another machine's copy: the
  // bytes are taken up, the ranges asked for without a validator, and the check judges the whole.
  const bool wholeFileChecked = WholeFileWillBeChecked(info, target_.SignatureRequired());
  std::optional<std::string> validator =
      RecordedValidator(state.etag, state.lastModified, info.versionTag, info.lastModified);
  if (!validator && !wholeFileChecked) return Outcome::Refused;
  if (!validator)
    g_DownloadLog.Write("#####The server's copy of %s carries another tag than the one recorded; its bytes are kept "
                        "and the whole file is checked",
                        target_.fileName.c_str());
  if (validator && validator->empty() && !wholeFileChecked) {
    g_DownloadLog.Write("#####No version of %s was recorded with its parts and no digest will check it: the "
                        "download starts again from byte 0",
                        target_.fileName.c_str());
    return Outcome::Refused;
  }
  if (state.dataFile && PublishedBefore(state)) return Outcome::Published;
  if (!state.dataFile && !CheckPartFiles(state, target_.tempFolder, target_.fileName)) return Outcome::Refused;
  if (StopRequested()) return Outcome::Stopped;
  const Outcome bytes = state.dataFile ? OpenDataFile(state.fullSize, plan) : MovePartFilesIntoDataFile(state, plan);
  if (bytes != Outcome::Planned) return bytes;
  // A part-file state has no such counts; the data file made from it starts with none.
  if (state.dataFile) TrustUnflushedCounts(state, *plan.unflushed);
  if (StopRequested()) return Outcome::Stopped;

  plan.resumed = true;
  plan.count = state.count;
  plan.fullSize = state.fullSize;
  // With a whole-file check every machine behind the name answers with its part.
  plan.ifRange = wholeFileChecked ? std::string() : *validator;
  plan.mayContinueRange = true;  // a validator or a whole-file check, or the resume was refused above
  plan.pieces.clear();
  for (const ResumeSegment& segment : state.segments)
    plan.pieces.push_back(PlannedPiece{segment.start, segment.end, segment.assigned, segment.downloaded});
  return Outcome::Planned;
}

bool CDownloadPlanner::Fresh(const ServerFileInfo& info, uint32_t requestedCount, bool digested, DownloadPlan& plan) {
  const uint64_t fullSize = static_cast<uint64_t>(info.fileSize);
  uint32_t count = SegmentCountFor(fullSize, static_cast<int32_t>(requestedCount));
  if (!info.servesRanges && count > 1) {
    g_DownloadLog.Write("#####Server of %s does not serve ranges: one segment from byte 0",
                        target_.sourceAddress.c_str());
    count = 1;
  }
  const std::string validator = IfRangeValidator(info.versionTag, info.lastModified);
  const bool wholeFileChecked = WholeFileWillBeChecked(info, target_.SignatureRequired());
  if (validator.empty() && !wholeFileChecked && count > 1) {
    // Nothing would tell bytes of two versions apart: one response from byte 0 holds one version.
    g_DownloadLog.Write("#####Server of %s names no version of the file and no digest: one segment from byte 0",
                        target_.sourceAddress.c_str());
    count = 1;
  }
  if (!FitsOnTheDisks(fullSize)) return false;
  // The room is taken before the plan is recorded: a full disk is found before the first byte.
  if (!CreateDataFile(fullSize, plan)) return false;
  CResumeStateFile state(target_.resumeStatePath, target_.resumeSection);
  state.WriteHeader(target_.sourceAddress, fullSize, count, info.versionTag, info.lastModified);
  if (!info.sha256.empty()) state.WriteSha256(platform::HexOf(info.sha256.data(), info.sha256.size()));
  if (StopRequested()) return false;

  // A file digested while it arrives goes in file order, so that the digest keeps up with it and
  // has little left after the last byte. Without a digest the plain split stays: every further
  // request costs a round trip on a real network and brings nothing there.
  const uint32_t pieceCount = digested ? FileOrderPieceCount(fullSize, count) : count;
  std::vector<SegmentRange> ranges;
  for (uint32_t i = 0; i < pieceCount; ++i)
    ranges.push_back(pieceCount > count ? FileOrderPiece(fullSize, pieceCount, i, kShareAlignment)
                                        : SplitSegment(fullSize, count, i));
  if (pieceCount > count)
    g_DownloadLog.Write("#####%s is fetched in file order: %u pieces, the first %u at once", target_.fileName.c_str(),
                        pieceCount, count);
  // Every piece is on record before a worker can count a byte.
  state.WritePlan(count, ranges);
  // Without a state the download still runs; a later attempt then starts afresh.
  if (!state.LastFailure().reason.empty()) {
    g_DownloadLog.Write("***Unable to write the resume state %s: %s", target_.resumeStatePath.c_str(),
                        state.LastFailure().reason.c_str());
    NoteWriteFailure(target_.resumeStatePath, state.LastFailure(), fullSize);
  }

  plan.resumed = false;
  plan.count = count;
  plan.fullSize = fullSize;
  // With a whole-file check the ranges go without a validator: every machine behind the name then
  // answers with its part, whatever tag its copy carries, and the check judges the whole.
  plan.ifRange = wholeFileChecked ? std::string() : validator;
  plan.mayContinueRange = !validator.empty() || wholeFileChecked;
  plan.pieces.clear();
  for (const SegmentRange& range : ranges)
    plan.pieces.push_back(PlannedPiece{range.start, range.end, range.assigned, 0});
  return true;
}

bool CDownloadPlanner::FitsOnTheDisks(uint64_t fullSize) {
  if (!settings_.diskSize) return true;
  const std::string destination = target_.outputPath.substr(0, target_.outputPath.rfind('/') + 1);
  for (const std::string& folder : {target_.tempFolder, destination}) {
    const std::optional<uint64_t> disk = settings_.diskSize(folder);
    if (!disk || *disk >= fullSize) continue;
    g_DownloadLog.Write("***%s of %llu bytes cannot fit on the disk of %s, which holds %llu bytes",
                        target_.fileName.c_str(), static_cast<unsigned long long>(fullSize), folder.c_str(),
                        static_cast<unsigned long long>(*disk));
    notes_.Note(TooLargeForDiskReason(target_.fileName, fullSize, folder, *disk));
    return false;
  }
  return true;
}

bool CDownloadPlanner::CreateDataFile(uint64_t fullSize, DownloadPlan& plan) {
  const std::string path = DataFileName(target_.tempFolder, target_.fileName);
  // Whatever an earlier download left under these names is not this plan's.
  platform::RemoveEntry(UnflushedCountsName(target_.tempFolder, target_.fileName));
  platform::RemoveEntry(PublishedRecordName(target_.tempFolder, target_.fileName));
  platform::RemoveEntry(path);
  plan.unflushed = std::make_shared<CUnflushedCounts>(UnflushedCountsName(target_.tempFolder, target_.fileName),
                                                      target_.resumeSection,
                                                      settings_.bootId ? settings_.bootId() : std::string());
  platform::FileFailure why;
  std::optional<platform::DataFile> file = platform::DataFile::Open(path, &why);
  if (!file) {
    g_DownloadLog.Write("***Unable to create the data file %s: %s", path.c_str(), why.reason.c_str());
    NoteWriteFailure(path, why, fullSize);
    return false;
  }
  file->DrawSpaceFrom(settings_.partFileSpace);
  uint64_t missing = 0;
  switch (file->ReserveSize(fullSize, missing, &why)) {
    case platform::DataFile::Reserve::Reserved:
      break;
    case platform::DataFile::Reserve::Sparse:
      g_DownloadLog.Write("#####The file system of %s cannot reserve room ahead; the data file is sparse", path.c_str());
      break;
    case platform::DataFile::Reserve::NoSpace:
      g_DownloadLog.Write("***Not enough free space for %s: %llu bytes needed, %llu bytes missing", path.c_str(),
                          static_cast<unsigned long long>(fullSize), static_cast<unsigned long long>(missing));
      notes_.NoteNoRoom(target_.tempFolder, missing);
      platform::RemoveEntry(path);
      return false;
    case platform::DataFile::Reserve::Failed:
      g_DownloadLog.Write("***Unable to reserve %llu bytes for %s: %s", static_cast<unsigned long long>(fullSize),
                          path.c_str(), why.reason.c_str());
      NoteWriteFailure(path, why, fullSize);
      platform::RemoveEntry(path);
      return false;
  }
  plan.dataFile = std::make_shared<platform::DataFile>(std::move(*file));
  return true;
}

CDownloadPlanner::Outcome CDownloadPlanner::OpenDataFile(uint64_t fullSize, DownloadPlan& plan) {
  const std::string path = DataFileName(target_.tempFolder, target_.fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    g_DownloadLog.Write("***The data file %s is missing", path.c_str());
    return Outcome::Refused;
  }
  platform::FileFailure why;
  std::optional<platform::DataFile> file = platform::DataFile::Open(path, &why);
  if (!file) {
    // Held by a worker of an earlier attempt that has not ended yet: its bytes stay for later.
    g_DownloadLog.Write("***Unable to open the data file %s: %s", path.c_str(), why.reason.c_str());
    NoteWriteFailure(path, why, fullSize);
    return Outcome::Unusable;
  }
  if (file->Size().value_or(0) != fullSize) {
    g_DownloadLog.Write("***The data file %s is not %llu bytes long", path.c_str(),
                        static_cast<unsigned long long>(fullSize));
    return Outcome::Refused;
  }
  file->DrawSpaceFrom(settings_.partFileSpace);
  // A sparse file has its size without its blocks: asking for them again is harmless where they
  // are there and finds a full disk early where they are not.
  uint64_t missing = 0;
  if (file->ReserveSize(fullSize, missing, &why) == platform::DataFile::Reserve::NoSpace) {
    g_DownloadLog.Write("***Not enough free space for %s: %llu bytes missing", path.c_str(),
                        static_cast<unsigned long long>(missing));
    notes_.NoteNoRoom(target_.tempFolder, missing);
    return Outcome::Unusable;
  }
  plan.dataFile = std::make_shared<platform::DataFile>(std::move(*file));
  plan.unflushed = std::make_shared<CUnflushedCounts>(UnflushedCountsName(target_.tempFolder, target_.fileName),
                                                      target_.resumeSection,
                                                      settings_.bootId ? settings_.bootId() : std::string());
  return Outcome::Planned;
}

bool CDownloadPlanner::PublishedBefore(const ResumePlan& state) const {
  for (const ResumeSegment& segment : state.segments)
    if (segment.downloaded != segment.assigned) return false;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(DataFileName(target_.tempFolder, target_.fileName), ec)))
    return false;
  // Only the very file that run put there: one replaced, copied over or linked since is not.
  const std::optional<PublishedRecord> record =
      LoadPublishedRecord(PublishedRecordName(target_.tempFolder, target_.fileName));
  return record && record->output == target_.outputPath && StillPublished(*record);
}

void CDownloadPlanner::TrustUnflushedCounts(ResumePlan& state, const CUnflushedCounts& counts) const {
  const uint32_t pieces = static_cast<uint32_t>(state.segments.size());
  const std::vector<uint64_t> written = counts.Load(state.count, pieces - state.count);
  if (written.size() != pieces) return;
  for (uint32_t i = 0; i < pieces; ++i)
    if (written[i] > state.segments[i].assigned) return;  // not counts of this plan
  uint64_t kept = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    ResumeSegment& segment = state.segments[i];
    if (written[i] <= segment.downloaded) continue;
    kept += written[i] - segment.downloaded;
    segment.downloaded = written[i];
  }
  if (kept > 0)
    g_DownloadLog.Write("#####%llu bytes of %s written but not flushed before the last stop are kept: saved in this boot",
                        static_cast<unsigned long long>(kept), target_.fileName.c_str());
}

CDownloadPlanner::Outcome CDownloadPlanner::MovePartFilesIntoDataFile(const ResumePlan& state, DownloadPlan& plan) {
  if (!CreateDataFile(state.fullSize, plan)) return Outcome::Unusable;
  const std::string path = DataFileName(target_.tempFolder, target_.fileName);
  uint64_t moved = 0;
  for (uint32_t i = 0; i < state.count; ++i) {
    const ResumeSegment& segment = state.segments[i];
    if (segment.downloaded == 0) continue;
    const std::string part = PartFileName(target_.tempFolder, target_.fileName, state.count, i);
    platform::FileFailure why;
    const platform::CopyOutcome copied = plan.dataFile->CopyIn(
        part, segment.downloaded, static_cast<uint64_t>(segment.start), [this] { return StopRequested(); }, &why);
    if (copied == platform::CopyOutcome::Copied) {
      moved += segment.downloaded;
      continue;
    }
    plan.dataFile.reset();
    platform::RemoveEntry(path);
    if (copied == platform::CopyOutcome::Stopped) return Outcome::Stopped;
    g_DownloadLog.Write("***Unable to move part file %s into %s: %s", part.c_str(), path.c_str(),
                        copied == platform::CopyOutcome::ReadFailed ? "it could not be read" : why.reason.c_str());
    if (copied == platform::CopyOutcome::ReadFailed) return Outcome::Refused;
    NoteWriteFailure(path, why, state.fullSize);
    return Outcome::Unusable;
  }
  // The part files go only once the state says the data file holds their bytes: a kill in between
  // leaves either layout whole.
  platform::FileFailure why;
  CResumeStateFile stateFile(target_.resumeStatePath, target_.resumeSection);
  if (!plan.dataFile->Flush(&why) || !stateFile.WriteDataFileKey()) {
    const platform::FileFailure& failure = why.reason.empty() ? stateFile.LastFailure() : why;
    g_DownloadLog.Write("***Unable to record that %s holds the part files' bytes: %s", path.c_str(),
                        failure.reason.c_str());
    NoteWriteFailure(path, failure, state.fullSize);
    plan.dataFile.reset();
    platform::RemoveEntry(path);
    return Outcome::Unusable;
  }
  for (uint32_t i = 0; i < state.count; ++i)
    platform::RemoveEntry(PartFileName(target_.tempFolder, target_.fileName, state.count, i));
  g_DownloadLog.Write("#####%llu bytes of %s moved from its part files into %s", static_cast<unsigned long long>(moved),
                      target_.fileName.c_str(), path.c_str());
  return Outcome::Planned;
}
