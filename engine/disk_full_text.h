#pragma once

#include <cstdint>
#include <string>

// The window's statistics line for a folder whose file system is full:
// "Disk full: no space left in <folder>".
std::string DiskFullText(const std::string& folder);
// The same when the missing amount is known: "Disk full: 1.25 MB more needed in <folder>" (rounded up).
std::string DiskFullText(const std::string& folder, uint64_t missingBytes);
