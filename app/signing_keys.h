#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The maker's minisign public keys fixed at build time (base64 lines separated by blanks); empty
// when the build carries none.
inline constexpr std::string_view kBuiltInSigningKeys = ZEF_SIGNING_KEYS;
// The build's floor: seconds since the epoch of the oldest release it may open; 0: none.
inline constexpr int64_t kSignatureFloor = ZEF_SIGNATURE_FLOOR;
// Builds made for testing also take keys from this environment variable; release builds never.
inline constexpr const char* kTestSigningKeyVariable = "ZEF_TEST_SIGNING_KEY";
inline constexpr bool kReadsTestSigningKey = ZEF_TEST_SIGNING_KEY_FROM_ENVIRONMENT;

// The keys a downloaded installer's signature must verify against: the built-in ones and, in a
// build made for testing, the one the environment names. Empty: installers are not checked.
std::vector<std::string> SigningKeys();
