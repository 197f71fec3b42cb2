#pragma once

#include <optional>
#include <string>

// The installer a download put under its final name, and its identity there (the file's device,
// inode, size and modification time), kept beside the resume state in PublishedRecordName. A
// process killed after the installer took its name but before the temporary folder was emptied
// leaves the state without its data file: the next run finds the download complete when the file
// under that name is still the one it published, and otherwise starts afresh. Written durably
// before the data file is renamed into place (it keeps its identity there), or after a copy to
// another file system and before the data file is removed.
struct PublishedRecord {
  std::string output;    // the installer's path
  std::string identity;  // platform::FileIdentityAt(output) once it is in place
};

// False when the record could not be written.
bool SavePublishedRecord(const std::string& path, const PublishedRecord& record);
// None when there is no record or it is damaged.
std::optional<PublishedRecord> LoadPublishedRecord(const std::string& path);
// The file at record.output is the one published: a regular file with the recorded identity.
bool StillPublished(const PublishedRecord& record);
