#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/autostart.h"

// A small typed key-value store standing in for the system registry. Keys are backslash-separated
// paths, compared without regard to ASCII case, as are value names; the empty name is the key's
// default value. Each root is one text file a person can read and edit:
//   current user: $XDG_CONFIG_HOME/zef/registry (default ~/.config/zef/registry)
//   machine:      $ZEF_MACHINE_CONFIG_DIR/registry (default /etc/xdg/zef/registry)
// The classes root reads "Software\Classes\<key>" of the current user, then of the machine, and writes
// to the current user's. Two keys of the current user are not kept in the file:
//   "SOFTWARE\Microsoft\Windows\CurrentVersion\Run": each value is the autostart entry
//     <config home>/autostart/<value name>.desktop whose Exec line runs the stored command;
//   "Software\Microsoft\Windows\CurrentVersion\Internet Settings": "ProxyServer" and "ProxyEnable",
//     when the file holds none, come from http_proxy (or HTTP_PROXY).
// A damaged file reads as empty and is reported on standard error; the next write moves it aside to
// "registry.damaged" rather than losing it.

namespace platform::registry {

enum class Root { CurrentUser, LocalMachine, ClassesRoot };

enum class ValueType { String, ExpandString, Number, Binary };

struct Value {
  ValueType type = ValueType::Binary;
  std::vector<uint8_t> bytes;  // exactly the stored bytes; strings are UTF-8

  // A string value: the text followed by its terminating zero, counted in the bytes.
  static Value String(std::string_view text);
  static Value ExpandString(std::string_view text);
  // A 32-bit number: 4 bytes, least significant first.
  static Value Number(uint32_t number);
  static Value Binary(std::vector<uint8_t> bytes);

  // The text of a string or expandable string: its bytes up to the first zero, or all of them when
  // none is stored. Empty optional for the other types.
  std::optional<std::string> AsString() const;
  // The number of a 32-bit number value of exactly 4 bytes; empty optional otherwise.
  std::optional<uint32_t> AsNumber() const;

  bool operator==(const Value&) const = default;
};

enum class WriteResult {
  Written,
  InvalidName,  // a key or value name that the store cannot hold (line breaks, an autostart name with '/')
  Unsupported,  // a type the key cannot hold (autostart entries are strings)
  NoStore,      // no usable home or configuration folder
  Failed,       // the file could not be written
};

enum class DeleteResult { Deleted, Missing, NoStore, Failed };

// The value, or an empty optional when the key or the value is missing or the store is unreadable.
std::optional<Value> Read(Root root, std::string_view key, std::string_view valueName);

// Creates the key as needed and replaces any earlier value of that name; durable on return.
WriteResult Write(Root root, std::string_view key, std::string_view valueName, const Value& value);
// Writes a string value of the current user's Run key (a log-on entry) with the icon and comment a
// desktop shows for it; any other key takes the value alone, as Write does.
WriteResult WriteRunEntry(std::string_view key, std::string_view valueName, std::string_view command,
                          const AutostartDetails& details);

// Removes one value; Missing when there was none, which callers may treat as done.
DeleteResult Delete(Root root, std::string_view key, std::string_view valueName);

// The file behind a root (the user's file for the classes root); empty when there is no home.
std::optional<std::string> StorePath(Root root);

}  // namespace platform::registry
