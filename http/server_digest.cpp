/*
 * Finds a server's announced SHA-256 in two header formats with one list splitter. ForEachMember
 * cuts a comma list into trimmed key=value pairs. Each format's callback keeps the first usable
 * sha-256 value, which Sha256Bytes must decode from base64 to exactly 32 bytes.
 */
#include "http/server_digest.h"

#include <string_view>

#include "platform/hash/sha256.h"
#include "platform/text/ascii.h"

namespace {

constexpr size_t kSha256Size = 32;

// Calls `member` with the key and value of each comma-separated "key=value" member.
template <typename Fn>
void ForEachMember(std::string_view list, Fn member) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = platform::text::TrimBlanks(list.substr(0, comma));
    // The last member has no comma, and the empty view that follows it ends the loop.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const size_t eq = item.find('=');
    // A member without '=' is skipped, not treated as an error.
    if (eq == std::string_view::npos) continue;
    member(platform::text::TrimBlanks(item.substr(0, eq)), platform::text::TrimBlanks(item.substr(eq + 1)));
  }
}

std::optional<std::vector<uint8_t>> Sha256Bytes(std::string_view base64) {
  std::optional<std::vector<uint8_t>> bytes = platform::DecodeBase64(base64);
  if (!bytes || bytes->size() != kSha256Size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::vector<uint8_t>> AnnouncedSha256(const std::string& reprDigest, const std::string& digest) {
  std::optional<std::vector<uint8_t>> found;
  // Structured-field keys are lower case; the value is a byte sequence between colons.
  ForEachMember(reprDigest, [&](std::string_view key, std::string_view value) {
    // Once a value is found, later members are ignored. The key must be exactly lower case here,
    // unlike in Digest.
    if (found || key != "sha-256") return;
    const size_t params = value.find(';');
    // Parameters after ';' are dropped before the colons are checked.
    value = value.substr(0, params);
    if (value.size() >= 2 && value.front() == ':' && value.back() == ':')
      found = Sha256Bytes(value.substr(1, value.size() - 2));
  });
  // Digest is read only when Repr-Digest gave nothing usable, so a malformed Digest never replaces
  // a good Repr-Digest value.
  if (found) return found;
  ForEachMember(digest, [&](std::string_view key, std::string_view value) {
    if (!found && platform::text::EqualsNoCase(key, "SHA-256")) found = Sha256Bytes(value);
  });
  return found;
}
