#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/file_failure.h"

// Private-profile (INI) files: "[section]" lines, then "key=value" lines. Sections and keys match
// without regard to ASCII case; values are read with surrounding blanks and one pair of enclosing
// quotes removed. A write changes or adds exactly one line and keeps every other line as it was;
// the file and the section are created on first write. Writes are durable when the call returns
// (temporary file, then rename) and are serialised within the process.
namespace platform::profile {

// The value, else `defaultValue`; cut to at most capacity - 1 characters, as a buffer of `capacity`
// characters with its terminator holds. A capacity of 0 gives an empty text.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue, size_t capacity);

// The value as a signed decimal number: blanks, an optional sign, then digits up to the first other
// character ("12abc" reads 12, "abc" reads 0), held to the 32-bit range. A missing file, section or
// key, or an empty value, gives `defaultValue`.
int32_t ReadInt(const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue);
// The same over the 64-bit range: sizes and offsets of files past 4 GiB.
int64_t ReadInt64(const std::string& path, std::string_view section, std::string_view key, int64_t defaultValue);

enum class WriteResult {
  Written,
  RefusedLineBreak,  // the value holds a line break, which would split it into lines of its own
  RefusedName,       // an empty section or key, or one that would not read back as itself
  Failed,            // the file cannot be read or written (a missing folder, no permission)
  Withdrawn,         // the caller's `wanted` said no: nothing was written
};

// Asked under the lock that serialises the process's writes, right before a write: false withdraws
// it. A caller that turns it false knows that no write of its own starts afterwards, and that one
// already under way has ended before the next writer of any profile file goes on.
using WriteWanted = std::function<bool()>;

// On Failed, `failure` (when given) says why.
WriteResult WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
                        FileFailure* failure = nullptr, const WriteWanted& wanted = {});
// Several keys of one section, in order, in one durable write: all of them or (on a refusal or a
// failure) none.
WriteResult WriteStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         FileFailure* failure = nullptr, const WriteWanted& wanted = {});

// A short English description of a result, for the caller's log line.
const char* Describe(WriteResult result);

}  // namespace platform::profile
