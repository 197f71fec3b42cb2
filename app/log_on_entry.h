#pragma once

#include <string>

// The entry that starts the program at the next log-on, so an unfinished download resumes.
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kLogOnValueName = "ZefDownloadMgr";

// Writes the program's quoted full path, replacing any earlier entry; false when it cannot.
bool WriteLogOnEntry();
// Removes the entry; a missing one counts as removed.
bool RemoveLogOnEntry();
