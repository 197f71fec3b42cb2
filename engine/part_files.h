#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Part file of segment `index` of an `count`-segment download, as the part-file layout left it:
// "<folder><file>_<count>_<index>.tmp".
std::string PartFileName(const std::string& tempFolder, const std::string& fileName, uint32_t count,
                         uint32_t index);

// The one file that holds every segment's bytes at their own offsets: "<folder><file>.data".
std::string DataFileName(const std::string& tempFolder, const std::string& fileName);

// Beside the data file, how far each segment has written into it, flushed or not (CUnflushedCounts):
// "<folder><file>.written".
std::string UnflushedCountsName(const std::string& tempFolder, const std::string& fileName);

// Beside the resume state, which installer the download published and how to know it again
// (CPublishedRecord): "<folder><file>.published".
std::string PublishedRecordName(const std::string& tempFolder, const std::string& fileName);

// Size of a file that can be opened for reading; 0 when it cannot.
uint64_t FileSizeOf(const std::string& path);

// Deletes every file directly in `folder` (ending with '/'), write-protected ones too. Subfolders and
// files that cannot be deleted stay, and so does a file named `keep` (a log still being written).
// False when the folder cannot be listed.
bool CleanFolder(const std::string& folder, const std::string& keep = "");
