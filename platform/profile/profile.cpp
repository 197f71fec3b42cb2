/*
 * Reads and writes INI-style profile files. A read loads the whole file, splits it into lines that
 * keep their endings, skips a leading UTF-8 byte-order mark, and returns the first matching key
 * under a matching "[section]" header. Section and key names match without regard to ASCII case. A
 * write first checks every key, value and section name. Then, under one process-wide mutex, it
 * reads the file, rebuilds the text once per entry with WithKey, and replaces the file through
 * WriteFileAtomically. Integer reads parse the stored text themselves and stop at the type's
 * limits rather than failing.
 */
#include "platform/profile/profile.h"

#include "platform/text/ascii.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fs/atomic_file.h"

namespace platform::profile {

namespace {

// Permission bits for a file that a write creates: read and write for the owner only.
constexpr unsigned kNewFileMode = 0600;

// Progress ticks of several threads may write one file; each write reads, changes and replaces the
// whole file, so two at once would lose one of them.
std::mutex profileWriteLock;

using text::EqualsNoCase;
using text::TrimBlanks;

// One line of the file, its ending kept so that untouched lines are written back byte for byte.
struct Line {
  std::string_view text;    // without the line ending
  std::string_view ending;  // "\n", "\r\n" or empty for a last line without one
};

// A "\r" right before "\n" goes into the ending, not the text: "a\r\nb" gives {"a", "\r\n"} and
// {"b", ""}. Empty input gives no lines, and a file ending in "\n" gets no empty last line.
std::vector<Line> SplitLines(std::string_view contents) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back({contents.substr(pos), {}});
      break;
    }
    // The end > pos check covers an empty line, so the look-back never reads before the line's
    // start.
    size_t textEnd = (end > pos && contents[end - 1] == '\r') ? end - 1 : end;
    lines.push_back({contents.substr(pos, textEnd - pos), contents.substr(textEnd, end + 1 - textEnd)});
    pos = end + 1;
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = TrimBlanks(line);
  // Blanks before "[" are allowed because the line is trimmed first.
  if (line.empty() || line[0] != '[') return std::nullopt;
  size_t close = line.find(']');
  // A header without "]" still names a section: the rest of the line after "[".
  if (close == std::string_view::npos) close = line.size();
  return TrimBlanks(line.substr(1, close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view line) {
  // Only the first "=" splits, so a value may itself hold "=". A line without any "=", such as a
  // comment or junk, has no key.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
  // Only called on lines that KeyOf accepted, so find never returns npos here.
  std::string_view value = TrimBlanks(line.substr(line.find('=') + 1));
  // Quotes are removed only when both ends hold the same quote mark: "\"abc\"" gives abc, while
  // "\"abc'" stays as it is. Blanks inside the quotes are kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string_view SkipBom(std::string_view contents) {
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
  return contents;
}

std::optional<std::string> Lookup(const std::string& path, std::string_view section, std::string_view key) {
  std::string contents;
  // A missing or unreadable file reads like a missing key.
  if (ReadWholeFile(path, contents) != FileReadResult::Read) return std::nullopt;
  bool inSection = false;
  for (const Line& line : SplitLines(SkipBom(contents))) {
    if (std::optional<std::string_view> name = SectionOf(line.text)) {
      // Every header switches the state, so a section split into two blocks of the same name is
      // searched in both.
      inSection = EqualsNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    std::optional<std::string_view> lineKey = KeyOf(line.text);
    // The first matching key wins; later duplicates are never reached.
    if (lineKey && EqualsNoCase(*lineKey, key)) return std::string(ValueOf(line.text));
  }
  return std::nullopt;
}

// The text cut to at most `count` characters, never inside a UTF-8 sequence.
std::string CutToCharacters(std::string_view text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, and every other byte starts a
    // character. The cut falls at the start of character count+1. Example: "h\xC3\xA9llo" with
    // count 2 counts 'h' and \xC3, and cuts at 'l', which leaves "h\xC3\xA9".
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && chars++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

bool ValidName(std::string_view name, std::string_view forbidden) {
  // The trimmed name must equal the name, so leading or trailing blanks are refused: reads trim
  // them and would not find the name as written.
  return !TrimBlanks(name).empty() && TrimBlanks(name) == name && name.find_first_of(forbidden) == std::string_view::npos;
}

}  // namespace

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, size_t capacity) {
  // Without this, capacity - 1 below would wrap to the largest size_t.
  if (capacity == 0) return {};
  std::optional<std::string> value = Lookup(path, section, key);
  if (!value) {
    // Trailing blanks of a default are dropped, as they are from a stored value.
    size_t end = defaultValue.find_last_not_of(" \t");
    // A default made only of blanks becomes empty; leading blanks of a default stay.
    defaultValue = end == std::string_view::npos ? std::string_view() : defaultValue.substr(0, end + 1);
  }
  return CutToCharacters(value ? std::string_view(*value) : defaultValue, capacity - 1);
}

int64_t ReadInt64(const std::string& path, std::string_view section, std::string_view key, int64_t defaultValue) {
  std::optional<std::string> value = Lookup(path, section, key);
  // Only a missing or empty value gives the default; a non-numeric value such as "abc" reads as 0.
  if (!value || value->empty()) return defaultValue;
  std::string_view text = TrimBlanks(*value);
  bool negative = false;
  // The sign is looked for after trimming, so " -5" reads -5, but a blank between the sign and the
  // digits stops parsing at 0.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Accumulated negatively: the negative range reaches one further than the positive one.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Example: "12" goes 0 → -1 → -12, and the sign check below returns 12. Once a step would pass
    // kMin, the number stays at kMin for every digit after it.
    number = number < (kMin + digit) / 10 ? kMin : number * 10 - digit;
  }
  if (negative) return number;
  // kMin reached from unsigned or "+" text means the digits were 2^63 or more, and it becomes
  // INT64_MAX: "9223372036854775808" reads as 9223372036854775807.
  return number == kMin ? std::numeric_limits<int64_t>::max() : -number;
}

int32_t ReadInt(const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue) {
  // Clamping rather than narrowing keeps "2147483648" at INT32_MAX instead of wrapping it to a
  // negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(ReadInt64(path, section, key, defaultValue),
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

namespace {

// `contents` with `key` set to `value` in `section`: over the key's old line, after the section's
// last non-blank line, or in a new section at the end. Every other line stays as it was.
std::string WithKey(const std::string& contents, std::string_view section, std::string_view key,
                    std::string_view value) {
  std::string_view body = SkipBom(contents);
  std::vector<Line> lines = SplitLines(body);
  // The first line's ending is used for every added line, so a CRLF file stays CRLF throughout.
  bool crlf = !lines.empty() && lines.front().ending == "\r\n";
  std::string newLine = crlf ? "\r\n" : "\n";
  std::string keyLine = std::string(key) + "=" + std::string(value);

  std::optional<size_t> replace, insertAfter;
  bool inSection = false;
  // The scan stops at the first matching key, or at the first header after the matching section.
  for (size_t i = 0; i < lines.size() && !replace; ++i) {
    if (std::optional<std::string_view> name = SectionOf(lines[i].text)) {
      // Only the first block of a matching section is used; a later block of the same name is left
      // alone.
      if (inSection) break;
      inSection = EqualsNoCase(*name, section);
      // The header itself is the insert point of a section that has no key lines yet.
      if (inSection) insertAfter = i;
      continue;
    }
    if (!inSection) continue;
    std::optional<std::string_view> lineKey = KeyOf(lines[i].text);
    // Blank lines never move the insert point, so a new key goes before the blank line that
    // separates sections.
    if (lineKey && EqualsNoCase(*lineKey, key)) replace = i;
    else if (!TrimBlanks(lines[i].text).empty()) insertAfter = i;
  }

  // The part of contents before body is the byte-order mark, or nothing.
  std::string out = contents.substr(0, contents.size() - body.size());  // a byte-order mark stays
  auto append = [&](const Line& line) {
    out += line.text;
    out += line.ending;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (replace && *replace == i) {
      out += keyLine;
      // A replaced last line that had no ending gets one, so the file ends with a line break.
      out += lines[i].ending.empty() ? std::string_view(newLine) : lines[i].ending;
      continue;
    }
    append(lines[i]);
    if (!replace && insertAfter && *insertAfter == i) {
      // When the insert point is a last line without an ending, a break is added first so that the
      // new key does not join that line.
      if (lines[i].ending.empty()) out += newLine;
      out += keyLine + newLine;
    }
  }
  // No matching section was found: a new one goes at the end.
  if (!replace && !insertAfter) {
    // body is not empty, so out is not empty either and back() has a byte to read.
    if (!body.empty() && out.back() != '\n') out += newLine;
    // The section name is written as the caller passed it, so the first write fixes its case in
    // the file.
    out += "[" + std::string(section) + "]" + newLine + keyLine + newLine;
  }
  return out;
}

}  // namespace

WriteResult WriteStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries, FileFailure* failure,
                         const WriteWanted& wanted) {
  for (const auto& [key, value] : entries) {
    // A line break would let a value start lines of its own, such as a header.
    if (value.find_first_of("\r\n") != std::string::npos) return WriteResult::RefusedLineBreak;
    // A key starting with "[" would read back as a header.
    if (!ValidName(key, "=\r\n") || key[0] == '[') return WriteResult::RefusedName;
  }
  // A "]" would end the header early, and the section would read back under a shorter name.
  if (!ValidName(section, "]\r\n")) return WriteResult::RefusedName;

  // The lock spans the read through the replace, so two writers cannot interleave
  // read-modify-write steps and lose one change.
  std::lock_guard lock(profileWriteLock);
  // wanted is asked only after the lock is taken, so it sees the state after any write that was
  // still running.
  if (wanted && !wanted()) return WriteResult::Withdrawn;
  std::string contents;
  // Only Failed stops here. A file that does not exist yet gets past this check, so the first
  // write creates it.
  if (ReadWholeFile(path, contents) == FileReadResult::Failed) {
    // errno is read right after the failing call, before anything else can change it.
    if (failure) *failure = FileFailureOf(errno);
    return WriteResult::Failed;
  }
  // Entries are applied in order, each to the text the one before left, so a key given twice ends
  // with the later value.
  for (const auto& [key, value] : entries) contents = WithKey(contents, section, key, value);
  // A new file is the user's alone: resume states sit in a temporary folder.
  return WriteFileAtomically(path, contents, kNewFileMode, failure) ? WriteResult::Written : WriteResult::Failed;
}

WriteResult WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                        FileFailure* failure, const WriteWanted& wanted) {
  return WriteStrings(path, section, {{std::string(key), std::string(value)}}, failure, wanted);
}

const char* Describe(WriteResult result) {
  switch (result) {
    case WriteResult::Written: return "written";
    case WriteResult::RefusedLineBreak: return "refused: the value holds a line break";
    case WriteResult::RefusedName: return "refused: unusable section or key name";
    case WriteResult::Withdrawn: return "withdrawn by the caller";
    case WriteResult::Failed: return "the file could not be written";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

}  // namespace platform::profile
