/*
 * Walks a source tree depth-first, reading each folder's DEPS file before going into its
 * subfolders, then checks every #include line of each source file against the nearest DEPS rules
 * at or above it. Checker holds the parsed rules keyed by folder and the violation lines gathered
 * so far. RulesFor depends on Walk having stored a parent's rules before any file below it is
 * checked. Angle-bracket includes are judged by kind (standard, test framework, other); quoted
 * ones with a slash are judged by the folders the rules allow. Violations are sorted before they
 * are returned.
 */
#include "tests/include_rules.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace zeftest {
namespace {

namespace fs = std::filesystem;

// The folder where only platform code may include system and toolkit headers.
constexpr const char* kPlatformFolder = "platform";
// Shared fixtures that test files everywhere may include.
constexpr const char* kTestFixtureFolder = "tests";

// Parsed from one DEPS file; malformed lines go to errors instead of stopping the parse, so one
// bad line does not hide the others.
struct FolderRules {
  fs::path folder;                      // relative to the root, where the DEPS file sits
  std::vector<std::string> includes;    // folders, relative to the root
  std::set<std::string> systemHeaders;  // file names granted system headers
  std::vector<std::string> errors;      // malformed lines
};

// The extension must match exactly, so ".hh", ".cxx" or upper-case extensions are not checked.
bool IsSourceFile(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
  return kExtensions.count(path.extension().string()) > 0;
}

bool IsTestFile(const std::string& fileName) {
  // regex_match must cover the whole name: "main_test.cpp", "test.cpp", "a_test_b.cc" and "test_x"
  // match, but "contest.cpp" does not, since "test" must start the name or follow an underscore.
  static const std::regex kTestName("(^|.*_)test(_.*)?\\.[a-z]+|^test_.*");
  return std::regex_match(fileName, kTestName);
}

// Standard C++ library headers: the only angle-bracket includes every folder may use.
bool IsStandardHeader(const std::string& header) {
  static const std::set<std::string> kHeaders = {
      "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno",
      "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "compare", "complex",
      "concepts", "condition_variable", "coroutine", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint",
      "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype", "deque", "exception",
      "execution", "filesystem", "format", "forward_list", "fstream", "functional", "future",
      "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "latch", "limits",
      "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numbers", "numeric", "optional",
      "ostream", "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
      "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token", "streambuf",
      "string", "string_view", "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex",
      "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version"};
  return kHeaders.count(header) > 0;
}

bool IsTestFrameworkHeader(const std::string& header) {
  return header.rfind("gtest/", 0) == 0 || header.rfind("gmock/", 0) == 0;
}

// True when `path` (relative, '/'-separated) lies in `folder` or below it.
bool Within(const std::string& path, const std::string& folder) {
  // The '/' check keeps sibling prefixes apart: "tests_extra/a.h" is not within "tests", because
  // the character after the prefix is '_'.
  return path == folder || (path.size() > folder.size() && path.rfind(folder, 0) == 0 && path[folder.size()] == '/');
}

std::string Generic(const fs::path& path) { return path.generic_string(); }

FolderRules ReadRules(const fs::path& root, const fs::path& folder) {
  FolderRules rules;
  rules.folder = folder;
  std::ifstream in(root / folder / "DEPS");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Everything from '#' on is dropped; a line left blank is skipped below but still counted, so
    // error line numbers match the file.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword, value, extra;
    if (!(words >> keyword)) continue;
    // A rule must be exactly two words with a known keyword; "require http" and "include a b" both
    // land here.
    if (!(words >> value) || (words >> extra) || (keyword != "include" && keyword != "system-headers")) {
      rules.errors.push_back(Generic(folder / "DEPS") + ":" + std::to_string(number) +
                             ": expected \"include <folder>\" or \"system-headers <file name>\"");
      continue;
    }
    if (keyword == "include") {
      while (!value.empty() && value.back() == '/') value.pop_back();
      rules.includes.push_back(value);
    } else {
      rules.systemHeaders.insert(value);
    }
  }
  return rules;
}

class Checker {
 public:
  explicit Checker(fs::path root) : root_(std::move(root)) {}

  std::vector<std::string> Run() {
    Walk(fs::path());
    std::sort(violations_.begin(), violations_.end());
    return violations_;
  }

 private:
  void Walk(const fs::path& folder) {
    fs::path absolute = root_ / folder;
    // A build folder is skipped whole, its DEPS and sources included.
    if (fs::exists(absolute / "CMakeCache.txt")) return;
    if (fs::exists(absolute / "DEPS")) {
      // Stored before the folder's entries are visited, so RulesFor finds these rules for every
      // file here and below.
      rules_[folder] = ReadRules(root_, folder);
      const FolderRules& rules = rules_[folder];
      violations_.insert(violations_.end(), rules.errors.begin(), rules.errors.end());
      // A grant outside tests/ is reported here; CheckFile gives such grants no effect anyway,
      // since it honours them only for files within tests/.
      if (!rules.systemHeaders.empty() && !Within(Generic(folder), kTestFixtureFolder))
        violations_.push_back(Generic(folder / "DEPS") + ": only fixtures in tests/ may be granted system headers");
    }
    std::vector<fs::directory_entry> entries{fs::directory_iterator(absolute), fs::directory_iterator()};
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
      std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      if (entry.is_directory()) {
        Walk(folder / name);
      } else if (entry.is_regular_file() && IsSourceFile(entry.path()) && !folder.empty()) {
        CheckFile(folder / name);
      }
    }
  }

  // The rules of the nearest folder at or above `folder` that has a DEPS file.
  const FolderRules* RulesFor(fs::path folder) const {
    // Climbs one parent at a time; the root is the empty path, so a root DEPS is the last one
    // tried before returning null.
    for (;;) {
      auto it = rules_.find(folder);
      if (it != rules_.end()) return &it->second;
      if (folder.empty()) return nullptr;
      folder = folder.parent_path();
    }
  }

  void CheckFile(const fs::path& file) {
    const std::string fileName = file.filename().string();
    const FolderRules* rules = RulesFor(file.parent_path());
    if (!rules) {
      violations_.push_back(Generic(file) + ": no DEPS file in its folder or above it");
      return;
    }
    const bool test = IsTestFile(fileName);
    // Platform files may always include system headers; a file in tests/ may only when its nearest
    // DEPS names its file name in system-headers.
    const bool mayIncludeSystem =
        Within(Generic(file), kPlatformFolder) ||
        (Within(Generic(file), kTestFixtureFolder) && rules->systemHeaders.count(fileName) > 0);
    // Group 1 is the opening delimiter and group 2 the header name; spaces before and after '#'
    // are allowed, so "  #  include" is still checked.
    static const std::regex kInclude("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]");
    std::ifstream in(root_ / file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string header = match[2].str();
      const std::string where = Generic(file) + ":" + std::to_string(number) + ": ";
      // Standard headers pass first, test framework headers then depend only on the file being a
      // test, and any other angle include counts as a system or toolkit header.
      if (match[1].str() == "<") {
        if (IsStandardHeader(header)) continue;
        if (IsTestFrameworkHeader(header)) {
          if (!test) violations_.push_back(where + "<" + header + "> outside a test file");
          continue;
        }
        if (!mayIncludeSystem)
          violations_.push_back(where + "system or toolkit header <" + header + "> outside " + kPlatformFolder + "/");
        continue;
      }
      // A bare name is a file beside this one.
      if (header.find('/') == std::string::npos) continue;
      if (!Allowed(*rules, header, test))
        violations_.push_back(where + "\"" + header + "\" is not allowed by " + Generic(rules->folder / "DEPS"));
    }
  }

  bool Allowed(const FolderRules& rules, const std::string& header, bool test) const {
    // The folder of the DEPS that applies counts as the self-include, not the file's own folder:
    // under platform/DEPS, a file in platform/ui may include "platform/net/x.h".
    if (Within(header, Generic(rules.folder))) return true;
    if (test && Within(header, kTestFixtureFolder)) return true;
    for (const std::string& folder : rules.includes)
      if (Within(header, folder)) return true;
    return false;
  }

  fs::path root_;
  std::map<fs::path, FolderRules> rules_;
  std::vector<std::string> violations_;
};

}  // namespace

// A new Checker per call, so rules and violations never carry over between trees.
std::vector<std::string> IncludeRuleViolations(const fs::path& root) { return Checker(root).Run(); }

}  // namespace zeftest
