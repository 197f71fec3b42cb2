#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The transfer log in the temporary folder: kept when the folder is emptied during an attempt.
inline constexpr const char* kTransferLogFileName = "zefdownloader.log";

// What one download attempt fetches and where it keeps it: the request's texts as the attempt uses
// them. Filled by the controller when Download starts and read-only afterwards.
struct DownloadTarget {
  std::string sourceAddress;
  std::string tempFolder;       // ends with '/'
  std::string fileName;
  std::string outputPath;       // the installer's final path: destination folder and file name
  std::string resumeStatePath;  // the resume state beside the data file
  std::string resumeSection;
  std::vector<std::string> signingKeys;  // the maker's keys; none: no signature is checked
  // Seconds since the epoch: a signature naming an earlier time (or none) is refused; 0: no floor.
  int64_t signatureFloor = 0;

  bool SignatureRequired() const { return !signingKeys.empty(); }
};
