#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zeftest {

// Checks every C and C++ file under `root` against the include rules of its folder.
//
// Each folder with code has a DEPS file (the nearest one above a file applies). A line
// "include <folder>" lets the folder's files include headers under that folder of the tree; a folder
// may always include itself. A line "system-headers <file name>" lets one file of tests/ (a fixture
// that forks and signals processes) include system headers. Everything else in angle brackets that is
// not a standard C++ header is a system or toolkit header: only platform/ includes those, and only
// test files include GoogleTest. Test files (named "*_test.*", "test_*", "*_test_*") may also include
// tests/. Build folders (holding a CMakeCache.txt) and hidden folders are skipped.
//
// Returns one line per violation, "<file>:<line>: <what>", empty when the tree keeps its rules.
std::vector<std::string> IncludeRuleViolations(const std::filesystem::path& root);

}  // namespace zeftest
