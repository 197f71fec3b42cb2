/*
 * Builds the file names a download keeps in its temp folder by appending fixed suffixes, reads a
 * file's size without failing, and empties a folder file by file.
 */
#include "engine/part_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string PartFileName(const std::string& tempFolder, const std::string& fileName, uint32_t count,
                         uint32_t index) {
  // For example ("/tmp/z/", "a.exe", 4, 3) gives "/tmp/z/a.exe_4_3.tmp".
  return tempFolder + fileName + "_" + std::to_string(count) + "_" + std::to_string(index) + ".tmp";
}

std::string DataFileName(const std::string& tempFolder, const std::string& fileName) {
  return tempFolder + fileName + ".data";
}

std::string UnflushedCountsName(const std::string& tempFolder, const std::string& fileName) {
  return tempFolder + fileName + ".written";
}

std::string PublishedRecordName(const std::string& tempFolder, const std::string& fileName) {
  return tempFolder + fileName + ".published";
}

uint64_t FileSizeOf(const std::string& path) {
  // Opened at the end, so tellg gives the size without reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return 0;
  const std::streamoff end = file.tellg();
  // A failed tellg returns -1, which maps to 0 like an unopenable file.
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

bool CleanFolder(const std::string& folder, const std::string& keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    std::error_code entryError;
    if (entry.is_directory(entryError)) continue;
    // Compared with the bare file name, so `keep` must hold no folder part.
    if (!keep.empty() && entry.path().filename() == keep) continue;
    const fs::perms perms = entry.symlink_status(entryError).permissions();
    // Owner write is added first so that a read-only file can still be removed; an error on one
    // entry only leaves that file and moves on.
    if (!entryError && (perms & fs::perms::owner_write) == fs::perms::none)
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, entryError);
    fs::remove(entry.path(), entryError);
  }
  // True even when some files stayed; only an unlistable folder gives false.
  return true;
}
