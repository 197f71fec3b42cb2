#include "engine/download_controller.h"

#include <filesystem>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/segment_joiner.h"
#include "platform/hash/sha256.h"

namespace {

std::vector<PartToJoin> PartsOf(const std::function<std::shared_ptr<CDownloadContext>(size_t)>& jobAt) {
  std::vector<PartToJoin> parts;
  const uint32_t count = g_NoOfParts.load();
  for (uint32_t i = 0; i < count; ++i) {
    PartToJoin part;
    if (std::shared_ptr<CDownloadContext> job = jobAt(i)) {
      part.present = true;
      part.path = job->PartFilePath();
      part.assignedSize = job->assignedSize;
    }
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool CDownloadController::VerifyDownloader() {
  return VerifyPartSizes(PartsOf([this](size_t i) { return JobAt(i); }), fullSize_);
}

void CDownloadController::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure) {
  if (!writeFailure_.empty()) return;
  writeFailure_ = WriteFailureText(path, failure);
}

bool CDownloadController::EnoughSpaceToJoin() {
  // The parts stay until the join has succeeded, so the output needs its whole size on top of them.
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

bool CDownloadController::JoinParts() {
  const std::vector<PartToJoin> parts = PartsOf([this](size_t i) { return JobAt(i); });
  if (!VerifyPartSizes(parts, fullSize_)) {
    g_DownloadLog.Write("VerifyDownloader returns fails. Not match size for all temp download parts!");
    return false;
  }
  if (!EnoughSpaceToJoin()) return false;
  uint64_t joined = 0;
  JoinDigest digest;
  digest.expected = serverFileInfo_.sha256;
  // Without an announced digest there is nothing to compare: the kernel then copies the parts.
  JoinDigest* const wanted = digest.expected.empty() ? nullptr : &digest;
  platform::FileFailure why;
  switch (JoinPartFiles(parts, outputPath, fullSize_, [this] { return StopRequested(); }, joined, wanted, &why)) {
    case JoinOutcome::Joined:
      return true;
    case JoinOutcome::CannotCreateOutput:
      g_DownloadLog.Write("***Unable to create the output file %s: %s", outputPath.c_str(), why.reason.c_str());
      NoteWriteFailure(outputPath, why);
      return false;
    case JoinOutcome::PartUnusable:
      g_DownloadLog.Write("***A part file changed while joining into %s; nothing was kept", outputPath.c_str());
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
      // The parts hold bad bytes: keeping them would only join them again.
      g_DownloadLog.Write("***SHA-256 of %s does not match the server's digest: expected %s, joined %s; the parts are removed",
                          outputPath.c_str(), platform::HexOf(digest.expected.data(), digest.expected.size()).c_str(),
                          platform::HexOf(digest.actual.data(), digest.actual.size()).c_str());
      CleanFolder(tempFolder_, kTransferLogName);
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
