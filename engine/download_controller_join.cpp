#include "engine/download_controller.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/segment_joiner.h"
#include "platform/fs/durable_rename.h"
#include "platform/hash/sha256.h"

namespace {

// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;

}  // namespace

bool CDownloadController::VerifyDownloader() {
  if (!dataFile_ || dataFile_->Size() != std::optional<uint64_t>(fullSize_)) return false;
  uint64_t sum = 0;
  for (const CWorkSharer::PieceCount& piece : sharer_->Counts()) {
    sum += piece.counted;
    if (piece.counted != piece.assigned) return false;
  }
  return sum == fullSize_;
}

namespace {

constexpr const char* kDigestMismatchText = "The download did not match what the server announced";

}  // namespace

void CDownloadController::NoteFailure(const FailureReason& reason) {
  if (reason.Outranks(failure_)) failure_ = reason;
}

void CDownloadController::NoteNoRoom(uint64_t missing) {
  FailureReason full(DiskFullText(tempFolder_, missing), false);
  full.roomFolder = tempFolder_;
  full.roomBytes = missing;
  NoteFailure(full);
}

void CDownloadController::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure) {
  NoteFailure(WriteFailureReason(path, failure, fullSize_));
}

FailureReason CDownloadController::CurrentFailure() const {
  FailureReason strongest = failure_;
  uint64_t onDisk = 0;
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) onDisk += job->BytesDownloaded();
  const uint64_t stillToWrite = fullSize_ > onDisk ? fullSize_ - onDisk : 0;
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) {
    if (FailureReason answered = job->http.Failure(); answered.Outranks(strongest)) strongest = answered;
    if (std::optional<CWinHttpManager::PartFileFailure> failed = job->http.WriteFailure()) {
      FailureReason written = WriteFailureReason(failed->path, failed->failure, stillToWrite);
      if (written.Outranks(strongest)) strongest = written;
    }
  }
  return strongest;
}

bool CDownloadController::FitsOnTheDisks() {
  if (!diskSize) return true;
  const std::string destination = outputPath.substr(0, outputPath.rfind('/') + 1);
  for (const std::string& folder : {tempFolder_, destination}) {
    const std::optional<uint64_t> disk = diskSize(folder);
    if (!disk || *disk >= fullSize_) continue;
    g_DownloadLog.Write("***%s of %llu bytes cannot fit on the disk of %s, which holds %llu bytes", fileName_.c_str(),
                        static_cast<unsigned long long>(fullSize_), folder.c_str(),
                        static_cast<unsigned long long>(*disk));
    NoteFailure(TooLargeForDiskReason(fileName_, fullSize_, folder, *disk));
    return false;
  }
  return true;
}

bool CDownloadController::EnoughSpaceToJoin() {
  // Only a copy to another file system needs room: the data file stays until the copy is whole.
  const std::string folder = outputPath.substr(0, outputPath.rfind('/') + 1);
  const std::optional<uint64_t> free = freeSpace ? freeSpace(folder) : std::nullopt;
  if (!free || *free >= fullSize_) return true;
  const uint64_t missing = fullSize_ - *free;
  g_DownloadLog.Write("***Not enough free space to join %s: %llu bytes needed, %llu free, %llu bytes missing",
                      outputPath.c_str(), static_cast<unsigned long long>(fullSize_), static_cast<unsigned long long>(*free),
                      static_cast<unsigned long long>(missing));
  FailureReason full(DiskFullText(folder, missing), false);
  full.roomFolder = folder;
  full.roomBytes = fullSize_;
  NoteFailure(full);
  return false;
}

void CDownloadController::StartHasher() {
  hasher_.reset();
  fileDigests_.clear();
  hasherKinds_.clear();
  if (!serverFileInfo_.sha256.empty()) hasherKinds_.push_back(platform::DigestKind::Sha256);
  for (platform::DigestKind kind : wantedDigests)
    if (std::find(hasherKinds_.begin(), hasherKinds_.end(), kind) == hasherKinds_.end()) hasherKinds_.push_back(kind);
  if (hasherKinds_.empty() || !dataFile_) return;
  // The hasher's thread holds the data file and the piece table, never the controller.
  std::shared_ptr<platform::DataFile> file = dataFile_;
  std::shared_ptr<CWorkSharer> sharer = sharer_;
  hasher_ = std::make_unique<CPrefixHasher>(
      hasherKinds_, [file](uint64_t offset, void* data, size_t size) { return file->ReadAt(offset, data, size); },
      [sharer] { return sharer->CompletePrefix(); });
}

std::optional<std::vector<uint8_t>> CDownloadController::FileDigest(platform::DigestKind kind) const {
  std::lock_guard lock(m_);
  for (const auto& [k, digest] : fileDigests_)
    if (k == kind) return digest;
  return std::nullopt;
}

bool CDownloadController::VerifyBeforePublish() {
  platform::FileFailure why;
  if (!dataFile_->Flush(&why)) {
    g_DownloadLog.Write("***Unable to flush the data file %s: %s", dataFile_->Path().c_str(), why.reason.c_str());
    NoteWriteFailure(dataFile_->Path(), why);
    return false;
  }
  if (!hasher_) return true;
  // The hasher has digested the complete prefix while the rest arrived: only the rest is read now.
  std::optional<std::vector<std::vector<uint8_t>>> digests = hasher_->Finish(fullSize_, [this] { return StopRequested(); });
  if (!digests) {
    if (!StopRequested())
      g_DownloadLog.Write("***Unable to read the data file %s to check its digest", dataFile_->Path().c_str());
    return false;
  }
  for (size_t i = 0; i < digests->size(); ++i) fileDigests_.emplace_back(hasherKinds_[i], (*digests)[i]);
  const std::vector<uint8_t>& expected = serverFileInfo_.sha256;
  if (expected.empty()) return true;
  // SHA-256 comes first among the kinds whenever a digest was announced.
  const std::vector<uint8_t>& actual = fileDigests_.front().second;
  if (expected == actual) return true;
  // The data file holds bad bytes: keeping them would only publish them again.
  g_DownloadLog.Write("***SHA-256 of %s does not match the server's digest: expected %s, joined %s; the parts are removed",
                      outputPath.c_str(), platform::HexOf(expected.data(), expected.size()).c_str(),
                      platform::HexOf(actual.data(), actual.size()).c_str());
  CleanFolder(tempFolder_, kTransferLogName);
  discarded_ = true;
  NoteFailure({kDigestMismatchText, true});
  return false;
}

bool CDownloadController::PublishDataFile() {
  const std::string& from = dataFile_->Path();
  platform::FileFailure why;
  if (!dataFile_->SetMode(kOutputMode, &why)) {
    g_DownloadLog.Write("***Unable to make %s readable: %s", from.c_str(), why.reason.c_str());
    NoteWriteFailure(from, why);
    return false;
  }
  bool otherFileSystem = false;
  if (platform::RenameDurably(from, outputPath, &otherFileSystem)) return true;
  if (!otherFileSystem) {
    g_DownloadLog.Write("***Unable to move %s to %s", from.c_str(), outputPath.c_str());
    NoteWriteFailure(outputPath, platform::FileFailure{"it could not be renamed into place", false});
    return false;
  }

  // Another file system: the kernel copies the data file to a hidden name beside the output,
  // flushes it and renames it into place.
  if (!EnoughSpaceToJoin()) return false;
  uint64_t joined = 0;
  std::vector<PartToJoin> whole(1);
  whole[0].present = true;
  whole[0].path = from;
  whole[0].assignedSize = fullSize_;
  switch (JoinPartFiles(whole, outputPath, fullSize_, [this] { return StopRequested(); }, joined, nullptr, &why)) {
    case JoinOutcome::Joined:
      // The data file has served its purpose; the state that describes it goes with the folder.
      platform::RemoveEntry(from);
      return true;
    case JoinOutcome::CannotCreateOutput:
      g_DownloadLog.Write("***Unable to create the output file %s: %s", outputPath.c_str(), why.reason.c_str());
      NoteWriteFailure(outputPath, why);
      return false;
    case JoinOutcome::PartUnusable:
      g_DownloadLog.Write("***The data file changed while copying into %s; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::Stopped:
      g_DownloadLog.Write("***Joining into %s stopped; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::WriteFailed:
      g_DownloadLog.Write("***Unable to write the output file %s: %s; nothing was kept", outputPath.c_str(),
                          why.reason.c_str());
      NoteWriteFailure(outputPath, why);
      return false;
    case JoinOutcome::DigestMismatch:
      return false;
    case JoinOutcome::WrongSize: {
      std::error_code ec;
      std::filesystem::remove(resumeStatePath_, ec);
      g_DownloadLog.Write("*** File Size not Matching/MD5 Failed:%lld:%lld", static_cast<long long>(joined),
                          static_cast<long long>(fullSize_));
      return false;
    }
  }
  return false;
}

bool CDownloadController::JoinParts() {
  if (!VerifyDownloader()) {
    g_DownloadLog.Write("VerifyDownloader returns fails. Not match size for all temp download parts!");
    return false;
  }
  return VerifyBeforePublish() && CheckSignature() && PublishDataFile();
}
