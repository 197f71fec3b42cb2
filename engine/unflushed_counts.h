#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How far each segment has written into the data file, flushed or not, kept beside the resume
// state in "<temporary folder><file name>.written" with the kernel's boot id ("BOOTID"). It is
// saved often and without a flush (a write and a rename), so it survives a kill of the process,
// whose written bytes the system still holds, but not a restart of the machine, which may lose
// them: counts saved in another boot are never used, and only the flushed counts of the resume
// state are. An INI section like the resume state's, keys "PARTS_n_i_WRITTENSIZE" with n the
// plan's segment count; the extra pieces of shared work follow with the indexes the resume state
// gives them (n + k), which a reader that knows only the first n passes over.
class CUnflushedCounts {
 public:
  CUnflushedCounts(std::string path, std::string section, std::string bootId)
      : path_(std::move(path)), section_(std::move(section)), bootId_(std::move(bootId)) {}

  const std::string& Path() const { return path_; }
  // Saves written[i] for piece i of a plan of `count` segments (the first `count` entries) and its
  // extra pieces (the rest); false when it could not be written. Needs written.size() >= count.
  bool Save(uint32_t count, const std::vector<uint64_t>& written) const;
  // The counts saved in this boot for `count` segments and `extra` extra pieces; empty when there
  // are none, they were saved in another boot (or when the boot is unknown), or for another
  // segment count. An extra piece cut after the last save reads 0: nothing known beyond its
  // flushed count.
  std::vector<uint64_t> Load(uint32_t count, uint32_t extra = 0) const;

 private:
  std::string path_;
  std::string section_;
  std::string bootId_;
};
