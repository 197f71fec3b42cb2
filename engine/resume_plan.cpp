#include "engine/resume_plan.h"

#include <algorithm>

#include "engine/part_files.h"
#include "engine/segment_split.h"
#include "http/range_validator.h"
#include "platform/hash/sha256.h"

std::optional<ResumePlan> ReadResumePlan(const CResumeStateFile& file) {
  ResumePlan plan;
  plan.sourceUrl = file.SourceUrl();
  const int64_t fullSize = file.FullFileSize();
  const int32_t count = file.NoOfParts();
  if (fullSize < 1 || count < 1) return std::nullopt;
  plan.fullSize = static_cast<uint64_t>(fullSize);
  plan.count = static_cast<uint32_t>(count);
  if (plan.count > kMaxSegmentCount || plan.count > plan.fullSize) return std::nullopt;
  plan.etag = file.ETag();
  plan.lastModified = file.LastModified();
  if (const std::string digest = file.Sha256(); !digest.empty()) {
    std::optional<std::vector<uint8_t>> bytes = platform::DecodeHex(digest);
    if (!bytes || bytes->size() != platform::Sha256::kSize) return std::nullopt;
    plan.sha256 = std::move(*bytes);
  }
  plan.dataFile = file.HoldsDataFile();

  // Extra pieces exist only in the data file's layout, cut from ranges of the fresh split.
  const int64_t extra = file.ExtraParts();
  if (extra < 0 || extra > static_cast<int64_t>(kMaxExtraParts) || (extra > 0 && !plan.dataFile)) return std::nullopt;

  for (uint32_t i = 0; i < plan.count + static_cast<uint32_t>(extra); ++i) {
    const int64_t assigned = file.AssignedSize(plan.count, i);
    const int64_t downloaded = file.Downloaded(plan.count, i);
    ResumeSegment segment;
    segment.start = file.RangeStart(plan.count, i);
    segment.end = file.RangeEnd(plan.count, i);
    if (i < plan.count && extra == 0) {
      // Without extra pieces the ranges are the fresh split's, exactly.
      const SegmentRange expected = SplitSegment(plan.fullSize, plan.count, i);
      if (segment.start != expected.start || segment.end != expected.end) return std::nullopt;
    }
    // With extra pieces (cut off by shared work, or a plan in file order) any range may start and
    // end anywhere: the pieces must tile the file, which is checked below.
    if (segment.start < 0 || segment.end < segment.start || assigned != segment.end - segment.start + 1)
      return std::nullopt;
    if (downloaded < 0 || downloaded > assigned) return std::nullopt;
    segment.assigned = static_cast<uint64_t>(assigned);
    segment.downloaded = static_cast<uint64_t>(downloaded);
    plan.segments.push_back(segment);
  }
  // Every byte of the file in exactly one range.
  std::vector<ResumeSegment> byStart = plan.segments;
  std::sort(byStart.begin(), byStart.end(), [](const ResumeSegment& a, const ResumeSegment& b) { return a.start < b.start; });
  int64_t next = 0;
  for (const ResumeSegment& segment : byStart) {
    if (segment.start != next) return std::nullopt;
    next = segment.end + 1;
  }
  if (next != static_cast<int64_t>(plan.fullSize)) return std::nullopt;
  return plan;
}

std::optional<std::string> RecordedValidator(const std::string& storedTag, const std::string& storedDate,
                                             const std::string& serverTag, const std::string& serverDate) {
  if (!storedDate.empty() && serverDate != storedDate) return std::nullopt;
  if (storedTag.empty()) return IfRangeValidator("", storedDate);
  // The tag as it was received: the server's own text when it is the recorded one.
  if (serverTag != storedTag && serverTag != "\"" + storedTag + "\"") return std::nullopt;
  return IfRangeValidator(serverTag, storedDate);
}

bool CheckPartFiles(const ResumePlan& plan, const std::string& tempFolder, const std::string& fileName) {
  for (uint32_t i = 0; i < plan.segments.size(); ++i) {
    const uint64_t size = FileSizeOf(PartFileName(tempFolder, fileName, plan.count, i));
    if (size < plan.segments[i].downloaded) return false;
  }
  return true;
}
