#pragma once

#include <string>

#include "platform/registry/registry.h"

// Read-only access to string values of the registry store.
class CRegistry {
 public:
  using Root = platform::registry::Root;

  virtual ~CRegistry() = default;

  // Sets `text` to the string or expandable-string value (as stored, unexpanded, up to its first zero).
  // False with `text` empty for a missing key or value, another type, or a value with no bytes at all.
  bool Get(std::string subkey, std::string valueName, std::string& text, Root root);
};
