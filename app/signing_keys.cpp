#include "app/signing_keys.h"

#include <cstdlib>

namespace {

void AddKeys(std::string_view text, std::vector<std::string>& keys) {
  constexpr std::string_view kSeparators = " \t\r\n,;";
  size_t start = text.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    const size_t end = text.find_first_of(kSeparators, start);
    keys.emplace_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(kSeparators, end);
  }
}

}  // namespace

std::vector<std::string> SigningKeys() {
  std::vector<std::string> keys;
  AddKeys(kBuiltInSigningKeys, keys);
#if ZEF_TEST_SIGNING_KEY_FROM_ENVIRONMENT
  // Tests and the demo sign with a key made on the spot; release builds never read this.
  if (const char* key = std::getenv(kTestSigningKeyVariable)) AddKeys(key, keys);
#endif
  return keys;
}
