#include "engine/download_controller.h"

#include <filesystem>
#include <vector>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/segment_joiner.h"
#include "platform/fs/durable_rename.h"
#include "platform/hash/sha256.h"

namespace {

// The digest reads the data file back (from the page cache, mostly) in pieces this large.
constexpr size_t kDigestReadSize = 1u << 20;
// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;

}  // namespace

bool CDownloadController::VerifyDownloader() {
  if (!dataFile_ || dataFile_->Size() != std::optional<uint64_t>(fullSize_)) return false;
  uint64_t sum = 0;
  const uint32_t count = g_NoOfParts.load();
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<CDownloadContext> job = JobAt(i);
    if (!job) continue;
    const uint64_t counted = job->BytesDownloaded();
    sum += counted;
    if (counted != job->assignedSize) return false;
  }
  return sum == fullSize_;
}

void CDownloadController::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure) {
  if (!writeFailure_.empty()) return;
  writeFailure_ = WriteFailureText(path, failure);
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
  writeFailure_ = DiskFullText(folder, missing);
  return false;
}

bool CDownloadController::VerifyBeforePublish() {
  platform::FileFailure why;
  if (!dataFile_->Flush(&why)) {
    g_DownloadLog.Write("***Unable to flush the data file %s: %s", dataFile_->Path().c_str(), why.reason.c_str());
    NoteWriteFailure(dataFile_->Path(), why);
    return false;
  }
  const std::vector<uint8_t>& expected = serverFileInfo_.sha256;
  if (expected.empty()) return true;
  platform::Sha256 sha;
  std::vector<char> buffer(kDigestReadSize);
  for (uint64_t at = 0; at < fullSize_;) {
    if (StopRequested()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), fullSize_ - at));
    const size_t read = dataFile_->ReadAt(at, buffer.data(), want);
    if (read != want) {
      g_DownloadLog.Write("***Unable to read the data file %s at byte %llu", dataFile_->Path().c_str(),
                          static_cast<unsigned long long>(at + read));
      return false;
    }
    sha.Update(buffer.data(), read);
    at += read;
  }
  const platform::Sha256::Digest actual = sha.Finish();
  if (std::equal(expected.begin(), expected.end(), actual.begin(), actual.end())) return true;
  // The data file holds bad bytes: keeping them would only publish them again.
  g_DownloadLog.Write("***SHA-256 of %s does not match the server's digest: expected %s, joined %s; the parts are removed",
                      outputPath.c_str(), platform::HexOf(expected.data(), expected.size()).c_str(),
                      platform::HexOf(actual.data(), actual.size()).c_str());
  CleanFolder(tempFolder_, kTransferLogName);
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
