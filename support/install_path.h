#pragma once

#include <string>

// Folder of the program's own executable, ending in '/'; empty when it cannot be determined.
// A leaf: the product log and the download log find their folder here, so it logs nothing itself.
std::string InstallPath();

// Folder of a module path, ending in '/': the text before its last '/' (the whole path without one).
std::string InstallFolderOf(const std::string& modulePath);
