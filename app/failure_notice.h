#pragma once

#include <string>

// The notice shown when the download could not be completed after its retries.
inline constexpr const char* kFailureNoticeText =
    "It seems that you either do not have Internet connection or some\n"
    "firewall is blocking [exe] from accessing the\n"
    "internet.\n"
    "If you continue to have this problem, you can also directly download\n"
    "this product from the link below:\n";
inline constexpr const char* kFailureLinkText = "Download";

// The notice with every "[exe]" replaced by the file name of `programPath` (what follows its last
// '/', or all of it without one; empty when the path is empty).
std::string FailureNoticeMessage(const std::string& programPath);
// The address the notice's link opens: the installer that suits the machine.
std::string FailureLinkAddress(bool is64bit);
