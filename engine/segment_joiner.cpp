#include "engine/segment_joiner.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "engine/part_files.h"
#include "platform/fs/durable_rename.h"
#include "platform/fs/writable_file.h"
#include "platform/hash/sha256.h"

namespace {

constexpr size_t kReadSize = 4096;
// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class CopyResult { Copied, ReadFailed, WriteFailed, Stopped };

// The join's one copy loop: moves the rest of `input` to `output`, handing every chunk to `sha` on
// its way, so the digest costs no second pass over the file.
CopyResult CopyPart(std::FILE* input, platform::WritableFile& output, platform::Sha256& sha,
                    const std::function<bool()>& stopRequested) {
  char buffer[kReadSize];
  for (;;) {
    if (stopRequested && stopRequested()) return CopyResult::Stopped;
    const size_t read = std::fread(buffer, 1, sizeof buffer, input);
    if (read == 0) return std::ferror(input) ? CopyResult::ReadFailed : CopyResult::Copied;
    if (output.Write(buffer, read) != read) return CopyResult::WriteFailed;
    sha.Update(buffer, read);
  }
}

}  // namespace

bool VerifyPartSizes(const std::vector<PartToJoin>& parts, uint32_t fullSize) {
  uint64_t sum = 0;
  for (const PartToJoin& part : parts) {
    if (!part.present) continue;
    const uint64_t size = FileSizeOf(part.path);
    sum += size;
    if (size != part.assignedSize) return false;
  }
  return sum == fullSize;
}

std::string JoiningPathFor(const std::string& outputPath) {
  const size_t slash = outputPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return outputPath.substr(0, nameStart) + "." + outputPath.substr(nameStart) + ".joining";
}

JoinOutcome JoinPartFiles(const std::vector<PartToJoin>& parts, const std::string& outputPath,
                          uint32_t fullSize, const std::function<bool()>& stopRequested,
                          uint64_t& joinedSize, JoinDigest* digest) {
  joinedSize = 0;
  const std::string joining = JoiningPathFor(outputPath);
  // A join killed earlier may have left its file; it is ours to replace.
  platform::RemoveEntry(joining);
  std::optional<platform::WritableFile> output = platform::WritableFile::CreateNew(joining, kOutputMode);
  if (!output) return JoinOutcome::CannotCreateOutput;

  platform::Sha256 sha;
  std::optional<JoinOutcome> failure;
  if (parts.empty()) failure = JoinOutcome::PartUnusable;
  for (const PartToJoin& part : parts) {
    File input(part.present ? std::fopen(part.path.c_str(), "rb") : nullptr);
    if (!input || FileSizeOf(part.path) != part.assignedSize) {
      failure = JoinOutcome::PartUnusable;
      break;
    }
    const CopyResult copied = CopyPart(input.get(), *output, sha, stopRequested);
    if (copied == CopyResult::Copied) {
      joinedSize += part.assignedSize;
      continue;
    }
    failure = copied == CopyResult::Stopped       ? JoinOutcome::Stopped
              : copied == CopyResult::WriteFailed ? JoinOutcome::WriteFailed
                                                  : JoinOutcome::PartUnusable;
    break;
  }
  if (!failure && !output->Sync()) failure = JoinOutcome::WriteFailed;
  if (!output->Close() && !failure) failure = JoinOutcome::WriteFailed;
  if (!failure) {
    joinedSize = FileSizeOf(joining);
    if (joinedSize != fullSize) failure = JoinOutcome::WrongSize;
  }
  if (!failure && digest) {
    const platform::Sha256::Digest actual = sha.Finish();
    digest->actual.assign(actual.begin(), actual.end());
    if (!digest->expected.empty() && digest->expected != digest->actual) failure = JoinOutcome::DigestMismatch;
  }
  if (!failure && !platform::RenameDurably(joining, outputPath)) failure = JoinOutcome::WriteFailed;
  if (failure) {
    platform::RemoveEntry(joining);
    return *failure;
  }
  return JoinOutcome::Joined;
}
