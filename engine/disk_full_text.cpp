/*
 * Builds the statistics-line texts for write failures and full disks, and packs them into
 * FailureReason values. A path's folder is everything up to and including its last '/'. Shown
 * drops one trailing slash before the folder is displayed. WriteFailureReason also records that
 * folder and the bytes still to write, so a full disk states how much room is needed where.
 */
#include "engine/disk_full_text.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Megabytes(uint64_t bytes) {
  char text[64];
  // Bytes divided by 1048576, to two decimals: 5368709120 bytes gives "5120.00 MB".
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string Shown(const std::string& folder) {
  // "/tmp/dl/" is shown as "/tmp/dl"; a bare "/" is kept as it is.
  if (folder.size() > 1 && folder.back() == '/') return folder.substr(0, folder.size() - 1);
  return folder;
}

}  // namespace

std::string DiskFullText(const std::string& folder) { return "Disk full: no space left in " + Shown(folder); }

std::string DiskFullText(const std::string& folder, uint64_t missingBytes) {
  // Rounded up, so a few missing bytes never read as nothing missing.
  const double megabytes = std::ceil(static_cast<double>(missingBytes) * 100.0 / 1048576.0) / 100.0;
  // One missing byte gives ceil(100 / 1048576) = 1, so 0.01 and "0.01 MB".
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.2f MB", megabytes);
  return std::string("Disk full: ") + amount + " more needed in " + Shown(folder);
}

std::string WriteFailureText(const std::string& path, const platform::FileFailure& failure) {
  // A path with no '/' gives rfind npos, and npos + 1 wraps to 0, so the folder is empty.
  if (failure.diskFull) return DiskFullText(path.substr(0, path.rfind('/') + 1));
  return "Cannot write " + path + ": " + failure.reason;
}

FailureReason WriteFailureReason(const std::string& path, const platform::FileFailure& failure, uint64_t stillToWrite) {
  FailureReason reason{WriteFailureText(path, failure), failure.lasting};
  if (failure.diskFull) {
    reason.roomFolder = path.substr(0, path.rfind('/') + 1);
    reason.roomBytes = stillToWrite;
  }
  return reason;
}

FailureReason TooLargeForDiskReason(const std::string& fileName, uint64_t fileSize, const std::string& folder,
                                    uint64_t diskSize) {
  // Always lasting, since the file cannot fit on that disk at all.
  return {fileName + " (" + Megabytes(fileSize) + ") is larger than the disk of " + Shown(folder) + " (" +
              Megabytes(diskSize) + ")",
          true};
}
