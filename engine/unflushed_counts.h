#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How far each segment has written into the data file, flushed or not, kept beside the resume
// state in "<temporary folder><file name>.written" with the kernel's boot id ("BOOTID"). It is
// saved often and without a flush (a write and a rename), so it survives a kill of the process,
// whose written bytes the system still holds, but not a restart of the machine, which may lose
// them: counts saved in another boot are never used, and only the flushed counts of the resume
// state are. An INI section like the resume state's, keys "PARTS_n_i_WRITTENSIZE".
class CUnflushedCounts {
 public:
  CUnflushedCounts(std::string path, std::string section, std::string bootId)
      : path_(std::move(path)), section_(std::move(section)), bootId_(std::move(bootId)) {}

  const std::string& Path() const { return path_; }
  // Saves written[i] for segment i of written.size() segments; false when it could not be written.
  bool Save(const std::vector<uint64_t>& written) const;
  // The counts saved in this boot for `count` segments; empty when there are none, they were
  // saved in another boot (or when the boot is unknown), or for another segment count.
  std::vector<uint64_t> Load(uint32_t count) const;

 private:
  std::string path_;
  std::string section_;
  std::string bootId_;
};
