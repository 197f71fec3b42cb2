#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry {

// The parsed contents of one store file, in the order the file holds them.
struct RegistryFile {
  struct Key {
    std::string name;
    std::vector<std::pair<std::string, Value>> values;
  };
  std::vector<Key> keys;

  const Value* Find(std::string_view key, std::string_view valueName) const;
  void Set(std::string_view key, std::string_view valueName, const Value& value);
  // False when there was no such value. A key left without values is dropped.
  bool Remove(std::string_view key, std::string_view valueName);
};

// Backslashes at either end removed, so "\A\B\" and "A\B" name the same key.
std::string NormalizeKey(std::string_view key);

// The text format. Parse gives an empty optional and the first bad line's number for a damaged text.
std::optional<RegistryFile> ParseRegistryFile(std::string_view text, size_t* badLine = nullptr);
std::string FormatRegistryFile(const RegistryFile& file);

}  // namespace platform::registry
