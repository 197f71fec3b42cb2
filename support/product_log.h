#pragma once

#include <string>

// Appends one entry to "Log/VintrelLog32.txt" beside the executable, if that folder exists.
// With no arguments the format is taken literally; otherwise each "%s" takes the next argument.
void WriteProductLog(const char* format, const char* arg1 = nullptr, const char* arg2 = nullptr,
                     bool timeStamp = true);
// A third text has no place: it would be taken for `timeStamp`. Build the line first instead.
void WriteProductLog(const char* format, const char* arg1, const char* arg2, const char* arg3) = delete;

// "MM/DD/YY HH:MM:SS" of the local clock, as both logs stamp their entries.
std::string LogStamp();
