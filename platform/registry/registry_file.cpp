/*
 * Parses and formats the store's line-based text format and edits its in-memory form.
 * ParseRegistryFile walks the text line by line, tracking the current [key], and splits each value
 * line into a quoted or @ name and typed data that ParseData decodes. FormatRegistryFile writes
 * the header and then every key and value, using Quote and FormatData to produce the forms the
 * parser reads. RegistryFile keeps keys and values in file order and matches both without regard
 * to ASCII case; Set and Remove keep one entry per name.
 */
#include "platform/registry/registry_file.h"

#include "platform/text/ascii.h"
#include <algorithm>
#include <cstdio>

namespace platform::registry {

namespace {

constexpr std::string_view kHeader =
    "; Zef registry store. A [key] line, then one line per value of that key:\n"
    ";   \"name\"=sz:\"text\"   expand_sz:\"text\"   dword:0000002a   hex:01,ff\n"
    "; @ stands for the key's default value. In texts \\\\ \\\" \\n \\r \\t \\xHH are escapes; a\n"
    "; string's terminating zero is implied. hex(sz):, hex(expand_sz): and hex(dword): give a value's\n"
    "; exact bytes when it has no terminator or an unusual size.\n";

// Returns the value of one hex digit in either case, or -1 for anything else, which every caller
// treats as a parse failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = text::LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct TypeName {
  std::string_view name;
  ValueType type;
};
// Raw-byte type names, looked up after lowercasing so HEX(SZ): matches; sz:, expand_sz: and dword:
// are matched case-sensitively before this table is reached.
constexpr TypeName kHexTypes[] = {{"hex", ValueType::Binary},
                                  {"hex(binary)", ValueType::Binary},
                                  {"hex(sz)", ValueType::String},
                                  {"hex(expand_sz)", ValueType::ExpandString},
                                  {"hex(dword)", ValueType::Number}};

std::string_view TextTypeName(ValueType type) {
  return type == ValueType::ExpandString ? "expand_sz" : "sz";
}

// Gives the raw-byte name for each type, so a value that cannot take its usual form still reads
// back with its type.
std::string HexName(ValueType type) {
  switch (type) {
    case ValueType::String: return "hex(sz)";
    case ValueType::ExpandString: return "hex(expand_sz)";
    case ValueType::Number: return "hex(dword)";
    case ValueType::Binary: break;
  }
  return "hex";
}

// Parses a quoted text starting at text[0] == '"'; sets `used` to the characters consumed.
std::optional<std::string> ParseQuoted(std::string_view text, size_t& used) {
  // A backslash at the end, \x without two hex digits, an unknown escape such as \q, or a missing
  // closing quote all fail. Text after the closing quote is left for the caller.
  if (text.empty() || text[0] != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      used = i + 1;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Requires both digits plus at least one more character; a text ending right after the
        // digits would lack its closing quote and fail anyway.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, \x41 gives 4*16+1 = 65.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Other control characters and DEL become \xHH, e.g. byte 1 gives \x01. Bytes of 0x80 and above
// pass through unchanged, so UTF-8 text stays readable.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Takes exactly two digits per byte, separated by single commas, with none leading or trailing.
// "01,ff" gives {1,255}; "1,2", "01," and "01ff" fail; an empty text gives no bytes.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i < 2) return std::nullopt;
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ',') return std::nullopt;
      if (++i == text.size()) return std::nullopt;
    }
  }
  return bytes;
}

// Produces lowercase two-digit bytes joined by commas, the form ParseHexBytes reads.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

// The text types are tried first and must consume the whole data, so sz:"a" followed by more text
// fails.
std::optional<Value> ParseData(std::string_view data) {
  for (ValueType type : {ValueType::String, ValueType::ExpandString}) {
    std::string prefix = std::string(TextTypeName(type)) + ":";
    if (data.substr(0, prefix.size()) != prefix) continue;
    size_t used = 0;
    std::optional<std::string> text = ParseQuoted(data.substr(prefix.size()), used);
    if (!text || prefix.size() + used != data.size()) return std::nullopt;
    return type == ValueType::String ? Value::String(*text) : Value::ExpandString(*text);
  }
  if (data.substr(0, 6) == "dword:") {
    std::string_view digits = data.substr(6);
    // At most 8 hex digits fit 32 bits, so the accumulation cannot overflow: "2A" gives 42, and 9
    // digits are refused.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t number = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    return Value::Number(number);
  }
  size_t colon = data.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string typeName(data.substr(0, colon));
  std::transform(typeName.begin(), typeName.end(), typeName.begin(), text::LowerAscii);
  for (const TypeName& hex : kHexTypes) {
    if (hex.name != typeName) continue;
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(data.substr(colon + 1));
    if (!bytes) return std::nullopt;
    return Value{hex.type, std::move(*bytes)};
  }
  return std::nullopt;
}

// Chooses the readable form only when it reproduces the exact bytes: a string needs a trailing
// zero, which is dropped here and added back on parse, and a number needs exactly 4 bytes.
// Otherwise hex(...) keeps the bytes, so String bytes {'a','b'} become hex(sz):61,62.
std::string FormatData(const Value& value) {
  const std::vector<uint8_t>& b = value.bytes;
  bool text = value.type == ValueType::String || value.type == ValueType::ExpandString;
  if (text && !b.empty() && b.back() == 0) {
    return std::string(TextTypeName(value.type)) + ":" +
           Quote(std::string_view(reinterpret_cast<const char*>(b.data()), b.size() - 1));
  }
  if (value.type == ValueType::Number && b.size() == 4) {
    char buf[16];
    // %08x pads to 8 digits, so 42 gives dword:0000002a.
    std::snprintf(buf, sizeof buf, "dword:%08x", *value.AsNumber());
    return buf;
  }
  return HexName(value.type) + ":" + HexBytes(b);
}

}  // namespace

// Only the ends are trimmed; doubled inner backslashes stay, so A\\B and A\B are different keys.
std::string NormalizeKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

// A linear search over keys and then values; the empty value name finds the default value written
// as @.
const Value* RegistryFile::Find(std::string_view key, std::string_view valueName) const {
  std::string wanted = NormalizeKey(key);
  for (const Key& k : keys) {
    if (!text::EqualsNoCase(k.name, wanted)) continue;
    for (const auto& [name, value] : k.values) {
      if (text::EqualsNoCase(name, valueName)) return &value;
    }
  }
  return nullptr;
}

void RegistryFile::Set(std::string_view key, std::string_view valueName, const Value& value) {
  std::string wanted = NormalizeKey(key);
  // A new key keeps the spelling of its first write. Later writes in another case reuse that
  // entry, and a replaced value keeps its stored name too, so the file keeps the first spelling.
  auto k = std::find_if(keys.begin(), keys.end(), [&](const Key& each) { return text::EqualsNoCase(each.name, wanted); });
  if (k == keys.end()) {
    keys.push_back(Key{wanted, {}});
    k = keys.end() - 1;
  }
  for (auto& [name, stored] : k->values) {
    if (text::EqualsNoCase(name, valueName)) {
      stored = value;
      return;
    }
  }
  k->values.emplace_back(std::string(valueName), value);
}

bool RegistryFile::Remove(std::string_view key, std::string_view valueName) {
  std::string wanted = NormalizeKey(key);
  for (auto k = keys.begin(); k != keys.end(); ++k) {
    if (!text::EqualsNoCase(k->name, wanted)) continue;
    auto v = std::find_if(k->values.begin(), k->values.end(), [&](const auto& each) { return text::EqualsNoCase(each.first, valueName); });
    if (v == k->values.end()) continue;
    k->values.erase(v);
    // Erasing the key invalidates k, which is why the loop returns straight after.
    if (k->values.empty()) keys.erase(k);
    return true;
  }
  return false;
}

std::optional<RegistryFile> ParseRegistryFile(std::string_view text, size_t* badLine) {
  RegistryFile file;
  std::string currentKey;
  bool haveKey = false;
  size_t lineNumber = 0;
  size_t pos = 0;
  // A three-byte marker at the very start is skipped so that the first line still parses.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Trimming blanks lets CRLF and indented lines parse. Line numbers count from 1 and include
    // comment and blank lines, so a reported number matches the file.
    std::string_view line = text::TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    bool ok = false;
    if (line.front() == '[' && line.back() == ']') {
      currentKey = NormalizeKey(line.substr(1, line.size() - 2));
      // An empty [] or [\] header is a damaged line; value lines before any valid header fail
      // because haveKey is false.
      haveKey = !currentKey.empty();
      ok = haveKey;
    } else if (haveKey) {
      std::optional<std::string> name;
      size_t used = 0;
      if (line[0] == '@') {
        name = std::string();
        used = 1;
      } else {
        name = ParseQuoted(line, used);
      }
      // The name must be followed by '=' after optional blanks, and the data after it is trimmed
      // too, so "AppFolder" = sz:"x" parses.
      std::string_view rest = name ? text::TrimBlanks(line.substr(used)) : std::string_view();
      if (name && !rest.empty() && rest[0] == '=') {
        if (std::optional<Value> value = ParseData(text::TrimBlanks(rest.substr(1)))) {
          // Set rather than append, so a later line with the same name replaces an earlier one.
          file.Set(currentKey, *name, *value);
          ok = true;
        }
      }
    }
    // The first bad line ends parsing; no partial contents are returned.
    if (!ok) {
      if (badLine) *badLine = lineNumber;
      return std::nullopt;
    }
  }
  return file;
}

std::string FormatRegistryFile(const RegistryFile& file) {
  std::string out(kHeader);
  for (const RegistryFile::Key& key : file.keys) {
    // Each key gets a blank line before its header. Value names are always quoted, except the
    // empty one, which is written as @.
    out += "\n[" + key.name + "]\n";
    for (const auto& [name, value] : key.values) {
      out += (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatData(value) + "\n";
    }
  }
  return out;
}

}  // namespace platform::registry
