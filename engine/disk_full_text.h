#pragma once

#include <cstdint>
#include <string>

#include "http/failure_reason.h"
#include "platform/fs/file_failure.h"

// The window's statistics line for a folder whose file system is full:
// "Disk full: no space left in <folder>".
std::string DiskFullText(const std::string& folder);
// The same when the missing amount is known: "Disk full: 1.25 MB more needed in <folder>" (rounded up).
std::string DiskFullText(const std::string& folder, uint64_t missingBytes);
// What the statistics line says when `path` could not be written: DiskFullText of its folder for a
// full disk, else "Cannot write <path>: <reason>".
std::string WriteFailureText(const std::string& path, const platform::FileFailure& failure);
// The reason for a file of the download that could not be written, `stillToWrite` bytes short of the
// whole download: a full disk asks for that much room in the file's folder; a read-only or forbidden
// place is lasting.
FailureReason WriteFailureReason(const std::string& path, const platform::FileFailure& failure, uint64_t stillToWrite);
// "Quorvel.exe (5120.00 MB) is larger than the disk of <folder> (4096.00 MB)": lasting.
FailureReason TooLargeForDiskReason(const std::string& fileName, uint64_t fileSize, const std::string& folder,
                                    uint64_t diskSize);
