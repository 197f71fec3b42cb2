/*
 * Checks each text of a download request, and the paths the engine joins from them, against the
 * request's character capacities (terminator included), returning the first text that does not
 * fit.
 */
#include "engine/download_request.h"

#include "support/text_limits.h"

std::string DownloadRequest::LimitViolation() const {
  if (!FitsCapacity(sourceAddress, kSourceAddressCapacity)) return "source address too long";
  if (!FitsCapacity(tempFolder, kFolderCapacity)) return "temporary folder too long";
  if (!FitsCapacity(destFolder, kFolderCapacity)) return "destination folder too long";
  if (!FitsCapacity(resumeSection, kResumeSectionCapacity)) return "resume section too long";
  if (!FitsCapacity(fileName, kFileNameCapacity)) return "file name too long";
  // The resume state path is the temporary folder, the file name and ".ini", held to the
  // 260-character path capacity rather than the folder's 520.
  if (!FitsCapacity(tempFolder + fileName + ".ini", kPathCapacity)) return "resume state path too long";
  if (!FitsCapacity(destFolder + fileName, kPathCapacity)) return "output path too long";
  // The transfer log path is measured against the folder capacity.
  if (!FitsCapacity(tempFolder + "zefdownloader.log", kFolderCapacity)) return "download log path too long";
  return {};
}
