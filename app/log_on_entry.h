#pragma once

#include <string>

// The entry that starts the program at the next log-on, so an unfinished download resumes.
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kLogOnValueName = "ZefDownloadMgr";
// What the desktop shows for the entry: the installed program's icon and a line on what it does.
inline constexpr const char* kLogOnIcon = "example.quorvel.ZefDownloadManager";
inline constexpr const char* kLogOnComment = "Resumes the unfinished Quorvel download";

// Writes the program's quoted full path (with the icon and comment), replacing any earlier entry;
// false when it cannot.
bool WriteLogOnEntry();
// Removes the entry; a missing one counts as removed.
bool RemoveLogOnEntry();
