/*
 * Reads and writes one download's resume state as keys of a single INI section through
 * platform::profile, addressed by path_ and section_. Segment keys come from SegmentKey, so a
 * reader must pass the same count the writer used. Related keys (header, validators, split, plan)
 * go out in one WriteStrings call so they land together, while single numbers go through
 * WriteNumber. Each write hands its result to Note, which keeps the reason of the last failed
 * write in lastFailure_. Reads of missing keys yield 0 or empty.
 */
#include "engine/resume_state_file.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile/profile.h"

namespace profile = platform::profile;

namespace {

// HoldsDataFile compares this key to exactly 1, so any other value or its absence reads as the
// part-file layout.
constexpr const char* kDataFileKey = "DATAFILE";
// Absent, this reads as 0. WritePlan writes it only when there are more pieces than count, and
// WriteSplit always writes it.
constexpr const char* kExtraPartsKey = "EXTRAPARTS";

}  // namespace

bool CResumeStateFile::Exists() const {
  // The error_code overload makes a missing or unreadable path yield false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

// For example, count 4, index 3 and "BYTERANGEEND" give "PARTS_4_3_BYTERANGEEND".
std::string CResumeStateFile::SegmentKey(uint32_t count, uint32_t index, const char* what) {
  return "PARTS_" + std::to_string(count) + "_" + std::to_string(index) + "_" + what;
}

// The default 0 is what a missing key reads as, so callers cannot tell a missing key from a stored
// 0.
int64_t CResumeStateFile::ReadNumber(const std::string& key) const {
  return profile::ReadInt64(path_, section_, key, 0);
}

// Only a Failed result replaces lastFailure_. Any other result leaves an earlier failure in place.
void CResumeStateFile::Note(profile::WriteResult result, const platform::FileFailure& failure) {
  if (result == profile::WriteResult::Failed) lastFailure_ = failure;
}

bool CResumeStateFile::WriteNumber(const std::string& key, int64_t value, const profile::WriteWanted& wanted) {
  // A failed write is not fatal: the next attempt then finds no usable state and starts fresh.
  platform::FileFailure failure;
  // The value goes out as plain decimal text, for example 5368709123 as "5368709123". The method
  // returns true only for Written.
  const profile::WriteResult result = profile::WriteString(path_, section_, key, std::to_string(value), &failure, wanted);
  Note(result, failure);
  return result == profile::WriteResult::Written;
}

bool CResumeStateFile::WriteHeader(const std::string& sourceUrl, uint64_t fullSize, uint32_t count,
                                   const std::string& etag, const std::string& lastModified) {
  // One durable write for the whole header: each write costs two disk flushes.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"SourceUrl", sourceUrl},
      {"FullFileSize", std::to_string(static_cast<int64_t>(fullSize))},
      {"NOOFPARTS", std::to_string(static_cast<int32_t>(count))},
  };
  // A tag holding CR or LF is left out instead of written, so its text cannot start a new key line
  // in the file. The rest of the header is still written.
  const bool etagStorable = etag.find_first_of("\r\n") == std::string::npos;
  if (etagStorable) keys.emplace_back("ETAG", etag);
  const bool dateStorable = lastModified.find_first_of("\r\n") == std::string::npos;
  if (dateStorable) keys.emplace_back("LASTMODIFIED", lastModified);
  // Every header marks the data-file layout, so a fresh state never reads as part files.
  keys.emplace_back(kDataFileKey, "1");
  // A failed write is not fatal: the next attempt then finds no usable state and starts fresh.
  platform::FileFailure failure;
  Note(profile::WriteStrings(path_, section_, keys, &failure), failure);
  // The result tells only whether both validators were storable. A failed write shows in
  // LastFailure instead.
  return etagStorable && dateStorable;
}

bool CResumeStateFile::WriteValidators(const std::string& etag, const std::string& lastModified) {
  // Unlike WriteHeader, an unstorable text is written as empty, which replaces any older value.
  auto storable = [](const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos ? text : std::string();
  };
  platform::FileFailure failure;
  const profile::WriteResult result = profile::WriteStrings(
      path_, section_, {{"ETAG", storable(etag)}, {"LASTMODIFIED", storable(lastModified)}}, &failure);
  Note(result, failure);
  return result == profile::WriteResult::Written;
}

void CResumeStateFile::WriteSha256(const std::string& hex) {
  platform::FileFailure failure;
  Note(profile::WriteStrings(path_, section_, {{"SHA256", hex}}, &failure), failure);
}

bool CResumeStateFile::WriteDataFileKey() { return WriteNumber(kDataFileKey, 1); }

bool CResumeStateFile::HoldsDataFile() const { return ReadNumber(kDataFileKey) == 1; }

int64_t CResumeStateFile::ExtraParts() const { return ReadNumber(kExtraPartsKey); }

bool CResumeStateFile::WriteSplit(uint32_t count, uint32_t cut, int64_t cutStart, int64_t cutEnd, uint32_t piece,
                                  int64_t pieceStart, int64_t pieceEnd, uint32_t extraParts,
                                  const profile::WriteWanted& wanted) {
  platform::FileFailure failure;
  // The cut range keeps its start key, and only its end and assigned size change. For example,
  // cutting range 1 to 25..39 stores ASSIGNEDSIZE 15, and piece 4 at 40..49 stores ASSIGNEDSIZE 10
  // and DOWNLOADEDSIZE 0.
  const profile::WriteResult result = profile::WriteStrings(
      path_, section_,
      {{SegmentKey(count, cut, "ASSIGNEDSIZE"), std::to_string(cutEnd - cutStart + 1)},
       {SegmentKey(count, cut, "BYTERANGEEND"), std::to_string(cutEnd)},
       {SegmentKey(count, piece, "ASSIGNEDSIZE"), std::to_string(pieceEnd - pieceStart + 1)},
       {SegmentKey(count, piece, "BYTERANGESTART"), std::to_string(pieceStart)},
       {SegmentKey(count, piece, "BYTERANGEEND"), std::to_string(pieceEnd)},
       {SegmentKey(count, piece, "DOWNLOADEDSIZE"), "0"},
       {kExtraPartsKey, std::to_string(extraParts)}},
      &failure, wanted);
  Note(result, failure);
  return result == profile::WriteResult::Written;
}

void CResumeStateFile::WritePlan(uint32_t count, const std::vector<SegmentRange>& pieces) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    const SegmentRange& piece = pieces[i];
    keys.emplace_back(SegmentKey(count, i, "ASSIGNEDSIZE"), std::to_string(static_cast<int64_t>(piece.assigned)));
    keys.emplace_back(SegmentKey(count, i, "BYTERANGESTART"), std::to_string(piece.start));
    keys.emplace_back(SegmentKey(count, i, "BYTERANGEEND"), std::to_string(piece.end));
    // Only extra pieces get DOWNLOADEDSIZE 0 here. The first count ranges keep whatever the key
    // holds, which reads as 0 when it is absent.
    if (i >= count) keys.emplace_back(SegmentKey(count, i, "DOWNLOADEDSIZE"), "0");
  }
  // For example, 8 pieces with count 4 give EXTRAPARTS=4. With no extra pieces the key is not
  // touched.
  if (pieces.size() > count) keys.emplace_back(kExtraPartsKey, std::to_string(pieces.size() - count));
  platform::FileFailure failure;
  Note(profile::WriteStrings(path_, section_, keys, &failure), failure);
}

bool CResumeStateFile::WriteDownloaded(uint32_t count, uint32_t index, uint64_t downloaded,
                                       const profile::WriteWanted& wanted) {
  return WriteNumber(SegmentKey(count, index, "DOWNLOADEDSIZE"), static_cast<int64_t>(downloaded), wanted);
}

std::string CResumeStateFile::SourceUrl() const {
  return profile::ReadString(path_, section_, "SourceUrl", "", kSourceUrlCapacity);
}
int64_t CResumeStateFile::FullFileSize() const { return ReadNumber("FullFileSize"); }
// A count is small: one past the 32-bit range reads as that range's end, as it always did.
int32_t CResumeStateFile::NoOfParts() const { return profile::ReadInt(path_, section_, "NOOFPARTS", 0); }
std::string CResumeStateFile::ETag() const {
  return profile::ReadString(path_, section_, "ETAG", "", kETagCapacity);
}
std::string CResumeStateFile::LastModified() const {
  return profile::ReadString(path_, section_, "LASTMODIFIED", "", kETagCapacity);
}
// The 64 hex characters of a SHA-256 fit within kETagCapacity.
std::string CResumeStateFile::Sha256() const { return profile::ReadString(path_, section_, "SHA256", "", kETagCapacity); }
int64_t CResumeStateFile::AssignedSize(uint32_t count, uint32_t index) const {
  return ReadNumber(SegmentKey(count, index, "ASSIGNEDSIZE"));
}
int64_t CResumeStateFile::RangeStart(uint32_t count, uint32_t index) const {
  return ReadNumber(SegmentKey(count, index, "BYTERANGESTART"));
}
int64_t CResumeStateFile::RangeEnd(uint32_t count, uint32_t index) const {
  return ReadNumber(SegmentKey(count, index, "BYTERANGEEND"));
}
int64_t CResumeStateFile::Downloaded(uint32_t count, uint32_t index) const {
  return ReadNumber(SegmentKey(count, index, "DOWNLOADEDSIZE"));
}
