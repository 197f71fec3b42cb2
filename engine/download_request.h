#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One download, filled by the caller and valid for the whole Download call.
struct DownloadRequest {
  // Capacities in characters, terminator included.
  static constexpr size_t kSourceAddressCapacity = 100;
  static constexpr size_t kFolderCapacity = 520;
  static constexpr size_t kResumeSectionCapacity = 50;
  static constexpr size_t kFileNameCapacity = 40;
  static constexpr size_t kPathCapacity = 260;

  uint64_t expectedSize = 0;  // 0 when unknown; replaced by the server's size
  int32_t segmentCount = 0;   // for a fresh download; at least 1
  std::string sourceAddress;  // full http:// address of the file
  std::string tempFolder;     // part files, resume state and download log; ends with '/', exists
  std::string destFolder;     // where the joined file goes; ends with '/'
  std::string resumeSection;  // section of the resume state file
  std::string fileName;       // bare name of the file
  // The maker's public keys (base64 lines of minisign.pub files). With any, the finished file is kept
  // only when its signature at <sourceAddress>.minisig verifies against one of them; none: unchecked.
  std::vector<std::string> signingKeys;
  // Seconds since the epoch: with keys, a signature whose trusted comment names an earlier time (or
  // none) is refused. 0: no floor.
  int64_t signatureFloor = 0;

  // Empty when every text fits where the engine relies on it fitting; otherwise says what does not.
  std::string LimitViolation() const;
};
