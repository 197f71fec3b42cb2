#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/segment_split.h"
#include "platform/fs/file_failure.h"
#include "platform/profile/profile.h"

// The resume state of one download: an INI section (named by the request's resume section) in
// "<temporary folder><file name>.ini", holding the plan of a fresh split and the bytes of every
// segment already on the disk. Segment keys carry the segment count and the segment index.
//
// "DATAFILE" is 1 when the bytes live in one data file (DataFileName), each segment's at its own
// offsets; a state without it was left by the part-file layout (one file per segment,
// PartFileName), whose counted bytes are moved into a data file once when it resumes.
// "BOOTID" lives beside this file, in the counts of written but unflushed bytes (CUnflushedCounts,
// UnflushedCountsName): the kernel's boot id they were saved in; they are trusted in that boot only.
//
// "EXTRAPARTS" counts the extra pieces beyond NOOFPARTS: those that shared work cut off running
// ranges (a worker done with its own range takes over the far part of another), and those of a
// plan in file order, where the n ranges are the file's first n pieces and the rest wait for the
// first worker done. Extra piece k (from 0) has the ordinary segment keys with count
// n = NOOFPARTS and index n + k; a range a piece was cut from has its BYTERANGEEND and
// ASSIGNEDSIZE lowered in the same write. A reader that ignores EXTRAPARTS finds segments that no
// longer add up to FullFileSize (or, in file order, ranges that are not the split's), and starts
// afresh.
class CResumeStateFile {
 public:
  static constexpr size_t kSourceUrlCapacity = 100;
  static constexpr size_t kETagCapacity = 260;

  CResumeStateFile(std::string path, std::string section)
      : path_(std::move(path)), section_(std::move(section)) {}

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // Header keys, in this order: "SourceUrl", "FullFileSize", "NOOFPARTS", "ETAG", "LASTMODIFIED"
  // (the server's file date; states of earlier versions lack it). An ETag or date that holds a line
  // break is not stored (false); the other keys are still written.
  // "DATAFILE" (1) follows them.
  bool WriteHeader(const std::string& sourceUrl, uint64_t fullSize, uint32_t count, const std::string& etag,
                   const std::string& lastModified = "");
  // "ETAG" and "LASTMODIFIED" alone, in one durable write: the bytes on disk are now of the copy they
  // name. Texts holding a line break are stored empty. False when not written.
  bool WriteValidators(const std::string& etag, const std::string& lastModified);
  // "SHA256": the digest the server announced for the file, lower-case hex, written right after the
  // header when it announced one (states of earlier versions lack the key). With it a resume knows the
  // joined file will be checked against the version its parts came from.
  void WriteSha256(const std::string& hex);
  // "DATAFILE" alone: the counted bytes of a part-file state now live in the data file. False when
  // it was not written.
  bool WriteDataFileKey();
  // One durable write of a fresh plan: "PARTS_n_i_ASSIGNEDSIZE", "PARTS_n_i_BYTERANGESTART",
  // "PARTS_n_i_BYTERANGEEND" (in this order) of every piece in `pieces`, the first
  // `count` as the plan's ranges, each further one as an extra piece with nothing downloaded, and
  // "EXTRAPARTS" when there are such.
  void WritePlan(uint32_t count, const std::vector<SegmentRange>& pieces);
  // One durable write of a split: range `cut` (which starts at cutStart) now ends at `cutEnd`, its
  // assigned size lowered to match; extra piece `piece` (index n + k) runs pieceStart..pieceEnd
  // with nothing downloaded; "EXTRAPARTS" becomes `extraParts`. Not written when `wanted` says no;
  // false when not written.
  bool WriteSplit(uint32_t count, uint32_t cut, int64_t cutStart, int64_t cutEnd, uint32_t piece, int64_t pieceStart,
                  int64_t pieceEnd, uint32_t extraParts, const platform::profile::WriteWanted& wanted = {});
  // "PARTS_n_i_DOWNLOADEDSIZE"; not written when `wanted` says no (see platform::profile). False when
  // it was not written.
  bool WriteDownloaded(uint32_t count, uint32_t index, uint64_t downloaded,
                       const platform::profile::WriteWanted& wanted = {});
  // Why the last write that could not reach the file failed; an empty reason when none has.
  const platform::FileFailure& LastFailure() const { return lastFailure_; }

  // Missing keys read as 0 or empty. Numbers are decimal text of any width up to 64 bits; states
  // written when they were held to 32 bits read as they always did.
  std::string SourceUrl() const;
  int64_t FullFileSize() const;
  int32_t NoOfParts() const;
  std::string ETag() const;
  // Empty in states written before the date was recorded.
  std::string LastModified() const;
  // Empty when no digest was recorded.
  std::string Sha256() const;
  // The bytes live in the data file ("DATAFILE" is 1), not in part files.
  bool HoldsDataFile() const;
  // Extra pieces beyond NOOFPARTS; 0 when the state has none.
  int64_t ExtraParts() const;
  int64_t AssignedSize(uint32_t count, uint32_t index) const;
  int64_t RangeStart(uint32_t count, uint32_t index) const;
  int64_t RangeEnd(uint32_t count, uint32_t index) const;
  int64_t Downloaded(uint32_t count, uint32_t index) const;

  static std::string SegmentKey(uint32_t count, uint32_t index, const char* what);

 private:
  int64_t ReadNumber(const std::string& key) const;
  bool WriteNumber(const std::string& key, int64_t value, const platform::profile::WriteWanted& wanted = {});

  void Note(platform::profile::WriteResult result, const platform::FileFailure& failure);

  std::string path_;
  std::string section_;
  platform::FileFailure lastFailure_;
};
