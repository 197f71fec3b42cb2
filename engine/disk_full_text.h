#pragma once

#include <cstdint>
#include <string>

#include "platform/fs/file_failure.h"

// The window's statistics line for a folder whose file system is full:
// "Disk full: no space left in <folder>".
std::string DiskFullText(const std::string& folder);
// The same when the missing amount is known: "Disk full: 1.25 MB more needed in <folder>" (rounded up).
std::string DiskFullText(const std::string& folder, uint64_t missingBytes);
// What the statistics line says when `path` could not be written: DiskFullText of its folder for a
// full disk, else "Cannot write <path>: <reason>".
std::string WriteFailureText(const std::string& path, const platform::FileFailure& failure);
