#include "engine/segment_joiner.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/part_files.h"

namespace {

constexpr size_t kCopyBufferSize = 8192;
constexpr size_t kReadSize = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Copies one part to the output; false when the part cannot be read or changed size.
bool AppendPart(const PartToJoin& part, std::FILE* output, const std::function<bool()>& stopRequested,
                bool& stopped, bool& writeFailed) {
  if (!part.present) return false;
  File input(std::fopen(part.path.c_str(), "rb"));
  if (!input || FileSizeOf(part.path) != part.assignedSize) return false;
  char buffer[kCopyBufferSize];
  for (;;) {
    if (stopRequested && stopRequested()) {
      stopped = true;
      return false;
    }
    const size_t read = std::fread(buffer, 1, kReadSize, input.get());
    if (read == 0) break;
    if (std::fwrite(buffer, 1, read, output) != read) {
      writeFailed = true;
      return false;
    }
  }
  return !std::ferror(input.get());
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

JoinOutcome JoinPartFiles(const std::vector<PartToJoin>& parts, const std::string& outputPath,
                          uint32_t fullSize, const std::function<bool()>& stopRequested,
                          uint64_t& joinedSize) {
  joinedSize = 0;
  File output(std::fopen(outputPath.c_str(), "wb"));
  if (!output) return JoinOutcome::CannotCreateOutput;

  bool allJoined = !parts.empty();
  bool stopped = false;
  bool writeFailed = false;
  for (const PartToJoin& part : parts) {
    if (!AppendPart(part, output.get(), stopRequested, stopped, writeFailed)) {
      allJoined = false;
      break;
    }
  }
  if (std::fflush(output.get()) != 0) writeFailed = true;
  if (std::fclose(output.release()) != 0) writeFailed = true;
  joinedSize = FileSizeOf(outputPath);

  std::error_code ec;
  if (writeFailed || !allJoined) {
    std::filesystem::remove(outputPath, ec);
    if (stopped) return JoinOutcome::Stopped;
    return writeFailed ? JoinOutcome::WriteFailed : JoinOutcome::PartUnusable;
  }
  if (joinedSize != fullSize) {
    std::filesystem::remove(outputPath, ec);
    return JoinOutcome::WrongSize;
  }
  return JoinOutcome::Joined;
}
