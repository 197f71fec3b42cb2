#pragma once

#include <cstddef>
#include <string>

// The notice shown when the installer was downloaded but nothing on the desktop opens it.
inline constexpr const char* kOpenFailureText =
    "The download is complete, but the installer could not be\n"
    "opened. It is saved here:\n";
// The box's message label fits this many characters of a path on one line.
inline constexpr size_t kPathLineChars = 52;

// The notice followed by `installerPath`, broken into lines of at most kPathLineChars characters,
// after a '/' where one falls in the line.
std::string OpenFailureMessage(const std::string& installerPath);
