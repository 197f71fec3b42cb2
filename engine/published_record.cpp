#include "engine/published_record.h"

#include "platform/fs/atomic_file.h"
#include "platform/fs/data_file.h"

namespace {

constexpr const char* kOutputKey = "OUTPUT=";
constexpr const char* kIdentityKey = "IDENTITY=";

// The value of `key` on a line of its own; none when absent.
std::optional<std::string> ValueOf(const std::string& text, const std::string& key) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, key.size(), key) == 0) return text.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool SavePublishedRecord(const std::string& path, const PublishedRecord& record) {
  // A line break in either would make a record that reads back as another.
  if (record.identity.empty() || record.output.empty() || record.output.find('\n') != std::string::npos ||
      record.identity.find('\n') != std::string::npos)
    return false;
  const std::string text = std::string(kOutputKey) + record.output + "\n" + kIdentityKey + record.identity + "\n";
  // Owner-only, like every file of the temporary folder.
  return platform::WriteFileAtomically(path, text, 0600);
}

std::optional<PublishedRecord> LoadPublishedRecord(const std::string& path) {
  std::string text;
  if (platform::ReadWholeFile(path, text) != platform::FileReadResult::Read) return std::nullopt;
  std::optional<std::string> output = ValueOf(text, kOutputKey);
  std::optional<std::string> identity = ValueOf(text, kIdentityKey);
  if (!output || !identity || output->empty() || identity->empty()) return std::nullopt;
  return PublishedRecord{*output, *identity};
}

bool StillPublished(const PublishedRecord& record) {
  return !record.identity.empty() && platform::FileIdentityAt(record.output) == record.identity;
}
