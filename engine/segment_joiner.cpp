#include "engine/segment_joiner.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "engine/part_files.h"
#include "platform/fs/durable_rename.h"
#include "platform/fs/writable_file.h"
#include "platform/hash/sha256.h"

namespace {

// With a digest to compute the bytes pass through here once: large reads keep the system calls few.
constexpr size_t kDigestReadSize = 1u << 20;
// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class CopyResult { Copied, ReadFailed, WriteFailed, Stopped };

// Appends one part to the output. Without a digest the kernel copies it (sharing extents where the
// file system can); with one, every chunk goes to `sha` on its way, so the digest costs no second
// pass over the file.
CopyResult CopyPart(const PartToJoin& part, platform::WritableFile& output, platform::Sha256* sha,
                    const std::function<bool()>& stopRequested) {
  if (!sha) {
    switch (output.CopyFrom(part.path, part.assignedSize, stopRequested)) {
      case platform::CopyOutcome::Copied:
        return CopyResult::Copied;
      case platform::CopyOutcome::Stopped:
        return CopyResult::Stopped;
      case platform::CopyOutcome::WriteFailed:
        return CopyResult::WriteFailed;
      case platform::CopyOutcome::ReadFailed:
        return CopyResult::ReadFailed;
    }
    return CopyResult::ReadFailed;
  }
  File input(std::fopen(part.path.c_str(), "rb"));
  if (!input) return CopyResult::ReadFailed;
  std::vector<char> buffer(kDigestReadSize);
  uint64_t copied = 0;
  for (;;) {
    if (stopRequested && stopRequested()) return CopyResult::Stopped;
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), input.get());
    if (read == 0) {
      if (std::ferror(input.get())) return CopyResult::ReadFailed;
      return copied == part.assignedSize ? CopyResult::Copied : CopyResult::ReadFailed;
    }
    if (output.Write(buffer.data(), read) != read) return CopyResult::WriteFailed;
    sha->Update(buffer.data(), read);
    copied += read;
  }
}

}  // namespace

bool VerifyPartSizes(const std::vector<PartToJoin>& parts, uint64_t fullSize) {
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
                          uint64_t fullSize, const std::function<bool()>& stopRequested,
                          uint64_t& joinedSize, JoinDigest* digest, platform::FileFailure* writeFailure) {
  joinedSize = 0;
  platform::FileFailure scratch;
  platform::FileFailure& why = writeFailure ? *writeFailure : scratch;
  const std::string joining = JoiningPathFor(outputPath);
  // A join killed earlier may have left its file; it is ours to replace.
  platform::RemoveEntry(joining);
  std::optional<platform::WritableFile> output = platform::WritableFile::CreateNew(joining, kOutputMode, &why);
  if (!output) return JoinOutcome::CannotCreateOutput;

  // The digest is computed only when asked for: without it the bytes never enter this process.
  std::optional<platform::Sha256> sha;
  if (digest) sha.emplace();
  std::optional<JoinOutcome> failure;
  if (parts.empty()) failure = JoinOutcome::PartUnusable;
  for (const PartToJoin& part : parts) {
    if (!part.present || FileSizeOf(part.path) != part.assignedSize) {
      failure = JoinOutcome::PartUnusable;
      break;
    }
    const CopyResult copied = CopyPart(part, *output, sha ? &*sha : nullptr, stopRequested);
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
  if (failure == JoinOutcome::WriteFailed) why = output->LastFailure();
  if (!failure) {
    joinedSize = FileSizeOf(joining);
    if (joinedSize != fullSize) failure = JoinOutcome::WrongSize;
  }
  if (!failure && digest) {
    const platform::Sha256::Digest actual = sha->Finish();
    digest->actual.assign(actual.begin(), actual.end());
    if (!digest->expected.empty() && digest->expected != digest->actual) failure = JoinOutcome::DigestMismatch;
  }
  if (!failure && !platform::RenameDurably(joining, outputPath)) {
    failure = JoinOutcome::WriteFailed;
    why = platform::FileFailure{"it could not be renamed into place", false};
  }
  if (failure) {
    platform::RemoveEntry(joining);
    return *failure;
  }
  return JoinOutcome::Joined;
}
