/*
 * Reads one string value through the platform registry. A missing value, another type, empty data
 * or an exception each give false with the text cleared, and an exception is also logged with the
 * subkey and value name.
 */
#include "support/registry.h"

#include "support/product_log.h"

bool CRegistry::Get(std::string subkey, std::string valueName, std::string& text, Root root) {
  // Cleared first, so every false return leaves text empty.
  text.clear();
  try {
    std::optional<platform::registry::Value> value = platform::registry::Read(root, subkey, valueName);
    if (!value) return false;
    bool isText = value->type == platform::registry::ValueType::String ||
                  value->type == platform::registry::ValueType::ExpandString;
    // An empty string still has its terminator; no bytes at all is no value.
    if (!isText || value->bytes.empty()) return false;
    text = *value->AsString();
    return true;
  } catch (...) {
    text.clear();
    WriteProductLog("Exception caught in CRegistry::Get(STRING): %s\\%s", subkey.c_str(), valueName.c_str());
    return false;
  }
}
