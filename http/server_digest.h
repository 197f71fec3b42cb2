#pragma once

#include <optional>
#include <string>
#include <vector>

// The SHA-256 digest of the whole file that a server announces, as 32 bytes: from Repr-Digest
// ("sha-256=:<base64>:", RFC 9530) when it carries one, else from Digest ("SHA-256=<base64>",
// RFC 3230). None when neither header holds a well-formed SHA-256 value.
std::optional<std::vector<uint8_t>> AnnouncedSha256(const std::string& reprDigest, const std::string& digest);
