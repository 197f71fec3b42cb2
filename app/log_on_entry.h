#pragma once

#include <string>

// The entry that starts the program at the next log-on, so an unfinished download resumes.
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kLogOnValueName = "ZefDownloadMgr";
// What the desktop shows for the entry: the installed program's icon and a line on what it does.
inline constexpr const char* kLogOnIcon = "example.quorvel.ZefDownloadManager";
inline constexpr const char* kLogOnComment = "Resumes the unfinished Quorvel download";
// The entry's argument, so that a run it starts knows to keep off a metered network.
inline constexpr const char* kAtLogOnOption = "--at-log-on";

// Writes the program's quoted full path and the log-on argument (with the icon and comment),
// replacing any earlier entry, one of an older build without the argument too; false when it cannot.
bool WriteLogOnEntry();
// Removes the entry; a missing one counts as removed.
bool RemoveLogOnEntry();
