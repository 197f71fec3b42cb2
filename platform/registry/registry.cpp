/*
 * Maps registry-style reads, writes and deletes onto per-root text store files, autostart entries
 * and proxy environment variables. Each call first routes by key: the current user's Run key goes
 * to autostart files, and the classes root is rewritten to Software\Classes under the current user
 * (reads then try the machine). Every other key loads the root's store file through Load. Writes
 * and deletes go through Modify, which reloads the file under a process-wide mutex, applies one
 * change and replaces the file, so writers in one process do not drop each other's values.
 */
#include "platform/registry/registry.h"

#include "platform/text/ascii.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/fs/atomic_file.h"
#include "platform/fs/user_folders.h"
#include "platform/registry/autostart.h"
#include "platform/registry/environment_proxy.h"
#include "platform/registry/registry_file.h"

namespace platform::registry {

namespace {

constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kClassesKey = "Software\\Classes\\";
constexpr const char* kMachineFolderVariable = "ZEF_MACHINE_CONFIG_DIR";
constexpr const char* kDefaultMachineFolder = "/etc/xdg/zef";
constexpr const char* kStoreName = "/registry";
constexpr const char* kDamagedSuffix = ".damaged";
// The store may hold proxy credentials: readable by its owner only.
constexpr unsigned kStoreMode = 0600;

// Serialises read-modify-write of the store files within the process; readers need no lock
// because every write replaces a file whole.
std::mutex storeWriteLock;

// Every diagnostic goes to standard error with one fixed prefix; callers see only the result
// codes.
void Report(const std::string& line) { std::fprintf(stderr, "zef registry: %s\n", line.c_str()); }

// The machine root uses the environment override when it is set and non-empty, else the fixed
// default, so it always has a folder. The user root has none when ConfigHomeFolder gives none,
// which callers turn into NoStore or an empty read.
std::optional<std::string> FolderOf(Root root) {
  if (root == Root::LocalMachine) {
    const char* folder = std::getenv(kMachineFolderVariable);
    return std::string(folder && *folder ? folder : kDefaultMachineFolder);
  }
  std::optional<std::string> config = ConfigHomeFolder();
  if (!config) return std::nullopt;
  return *config + "/zef";
}

std::optional<std::string> AutostartFolder() {
  std::optional<std::string> config = ConfigHomeFolder();
  if (!config) return std::nullopt;
  return *config + "/autostart";
}

// Only the current user's root has the special Run key. The match ignores case and surrounding
// backslashes, so "\software\...\run\" counts too.
bool IsRunKey(Root root, std::string_view key) {
  return root == Root::CurrentUser && text::EqualsNoCase(NormalizeKey(key), kRunKey);
}

// The outcome of loading one store file. The parsed contents stay empty for a missing, unreadable
// or damaged file, so writers start from nothing in those cases.
struct Loaded {
  FileReadResult state = FileReadResult::Missing;
  bool damaged = false;
  RegistryFile file;
};

Loaded Load(const std::string& path) {
  Loaded loaded;
  std::string text;
  loaded.state = ReadWholeFile(path, text);
  if (loaded.state == FileReadResult::Failed) {
    Report("cannot read " + path + "; reading it as empty");
  } else if (loaded.state == FileReadResult::Read) {
    // The parser fills in the first line it could not read, e.g. 3 when the third line is not a
    // value.
    size_t badLine = 0;
    if (std::optional<RegistryFile> parsed = ParseRegistryFile(text, &badLine)) {
      loaded.file = std::move(*parsed);
    } else {
      loaded.damaged = true;
      Report(path + " is damaged at line " + std::to_string(badLine) + "; reading it as empty");
    }
  }
  return loaded;
}

// Each read loads and parses the whole file again; nothing is cached between calls, so a hand edit
// is seen by the next read.
std::optional<Value> ReadFromFile(Root root, std::string_view key, std::string_view valueName) {
  std::optional<std::string> folder = FolderOf(root);
  if (!folder) return std::nullopt;
  Loaded loaded = Load(*folder + kStoreName);
  if (const Value* value = loaded.file.Find(key, valueName)) return *value;
  return std::nullopt;
}

// Only ProxyServer and ProxyEnable have environment counterparts. ProxyEnable reads as 1 whenever
// a server is found; any other name, or no usable proxy, gives none.
std::optional<Value> ProxyFromEnvironment(std::string_view valueName) {
  std::optional<std::string> server = EnvironmentProxyServer();
  if (!server) return std::nullopt;
  if (text::EqualsNoCase(valueName, "ProxyServer")) return Value::String(*server);
  if (text::EqualsNoCase(valueName, "ProxyEnable")) return Value::Number(1);
  return std::nullopt;
}

// A key made only of backslashes normalises to empty and is refused, as is any key with a line
// break, since either would break the [key] line of the text format.
bool ValidKey(std::string_view key) {
  return !NormalizeKey(key).empty() && key.find_first_of("\r\n") == std::string_view::npos;
}

// Applies `change` to the root's file under the write lock; `change` returns false to leave it.
template <typename Change>
WriteResult Modify(Root root, Change change) {
  std::optional<std::string> folder = FolderOf(root);
  if (!folder) return WriteResult::NoStore;
  std::string path = *folder + kStoreName;
  std::lock_guard lock(storeWriteLock);
  Loaded loaded = Load(path);
  if (loaded.state == FileReadResult::Failed) return WriteResult::Failed;
  // A change that edits nothing, such as deleting a missing value, leaves the file untouched and
  // reports Written, so a damaged file is not moved aside by it.
  if (!change(loaded.file)) return WriteResult::Written;
  std::error_code ec;
  // The error code is not checked here; the result of the write that follows decides the outcome.
  std::filesystem::create_directories(*folder, ec);
  // The damaged text is renamed away before the file is replaced, so it survives in the .damaged
  // file. If the rename fails, nothing is written rather than overwriting the only copy.
  if (loaded.damaged) {
    std::filesystem::rename(path, path + kDamagedSuffix, ec);
    if (ec) return WriteResult::Failed;
    Report("moved the damaged " + path + " to " + path + kDamagedSuffix);
  }
  // The file is rebuilt whole from the parsed contents, so hand-written comments and spacing give
  // way to the standard header and layout.
  return WriteFileAtomically(path, FormatRegistryFile(loaded.file), kStoreMode) ? WriteResult::Written
                                                                                : WriteResult::Failed;
}

}  // namespace

// The terminator is a real stored byte: String("ab") holds 3 bytes and String("") holds 1.
Value Value::String(std::string_view text) {
  Value value{ValueType::String, std::vector<uint8_t>(text.begin(), text.end())};
  value.bytes.push_back(0);
  return value;
}

Value Value::ExpandString(std::string_view text) {
  Value value = String(text);
  value.type = ValueType::ExpandString;
  return value;
}

// Least significant byte first: 0x12345678 becomes the bytes 78 56 34 12.
Value Value::Number(uint32_t number) {
  return Value{ValueType::Number,
               {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                static_cast<uint8_t>(number >> 24)}};
}

Value Value::Binary(std::vector<uint8_t> bytes) { return Value{ValueType::Binary, std::move(bytes)}; }

// Bytes {'a','b'} with no zero give "ab"; bytes {'a',0,'b',0} give "a".
std::optional<std::string> Value::AsString() const {
  if (type != ValueType::String && type != ValueType::ExpandString) return std::nullopt;
  std::string text(bytes.begin(), bytes.end());
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::optional<uint32_t> Value::AsNumber() const {
  // A Number value of another size, such as 2 bytes written as hex(dword), does not read as a
  // number.
  if (type != ValueType::Number || bytes.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

std::optional<Value> Read(Root root, std::string_view key, std::string_view valueName) {
  // The Run key reads only from autostart files and never from the store, so a Run value placed in
  // the store file by hand is not seen.
  if (IsRunKey(root, key)) {
    std::optional<std::string> folder = AutostartFolder();
    if (!folder) return std::nullopt;
    std::optional<std::string> command = ReadAutostart(*folder, valueName);
    if (!command) return std::nullopt;
    return Value::String(*command);
  }
  // The user's classes shadow the machine's one value at a time: a name missing under the user's
  // key still falls through to the machine's.
  if (root == Root::ClassesRoot) {
    std::string classesKey = std::string(kClassesKey) + NormalizeKey(key);
    if (std::optional<Value> value = ReadFromFile(Root::CurrentUser, classesKey, valueName)) return value;
    return ReadFromFile(Root::LocalMachine, classesKey, valueName);
  }
  if (std::optional<Value> value = ReadFromFile(root, key, valueName)) return value;
  // The environment is consulted only after the store finds no such value, so a stored ProxyEnable
  // of 0 wins over a set http_proxy.
  if (root == Root::CurrentUser && text::EqualsNoCase(NormalizeKey(key), kInternetSettingsKey)) {
    return ProxyFromEnvironment(valueName);
  }
  return std::nullopt;
}

WriteResult WriteRunEntry(std::string_view key, std::string_view valueName, std::string_view command,
                          const AutostartDetails& details) {
  // Any key other than the Run key, an invalid one included, goes through Write, which reports the
  // invalid name itself.
  if (!ValidKey(key) || !IsRunKey(Root::CurrentUser, key)) {
    return Write(Root::CurrentUser, key, valueName, Value::String(std::string(command)));
  }
  // Unlike Write, this path passes the details on, so the entry gets an icon and a comment.
  if (!IsAutostartName(valueName)) return WriteResult::InvalidName;
  std::optional<std::string> folder = AutostartFolder();
  if (!folder) return WriteResult::NoStore;
  return WriteAutostart(*folder, valueName, command, details) ? WriteResult::Written : WriteResult::Failed;
}

WriteResult Write(Root root, std::string_view key, std::string_view valueName, const Value& value) {
  if (!ValidKey(key)) return WriteResult::InvalidName;
  // The type must be String exactly, so an ExpandString is Unsupported even though it holds text.
  // That check is also why AsString cannot come back empty here.
  if (IsRunKey(root, key)) {
    if (!IsAutostartName(valueName)) return WriteResult::InvalidName;
    if (value.type != ValueType::String) return WriteResult::Unsupported;
    std::optional<std::string> folder = AutostartFolder();
    if (!folder) return WriteResult::NoStore;
    return WriteAutostart(*folder, valueName, *value.AsString()) ? WriteResult::Written : WriteResult::Failed;
  }
  if (root == Root::ClassesRoot) {
    // Writes under the classes root always land in the user's file, never the machine's.
    return Write(Root::CurrentUser, std::string(kClassesKey) + NormalizeKey(key), valueName, value);
  }
  return Modify(root, [&](RegistryFile& file) {
    file.Set(key, valueName, value);
    return true;
  });
}

DeleteResult Delete(Root root, std::string_view key, std::string_view valueName) {
  if (IsRunKey(root, key)) {
    std::optional<std::string> folder = AutostartFolder();
    if (!folder) return DeleteResult::NoStore;
    switch (DeleteAutostart(*folder, valueName)) {
      case AutostartRemoval::Removed: return DeleteResult::Deleted;
      case AutostartRemoval::Missing: return DeleteResult::Missing;
      case AutostartRemoval::Failed: break;
    }
    return DeleteResult::Failed;
  }
  if (root == Root::ClassesRoot) {
    return Delete(Root::CurrentUser, std::string(kClassesKey) + NormalizeKey(key), valueName);
  }
  bool found = false;
  // found records whether Remove hit a value; the same result tells Modify whether to rewrite the
  // file.
  WriteResult result = Modify(root, [&](RegistryFile& file) { return found = file.Remove(key, valueName); });
  if (result == WriteResult::NoStore) return DeleteResult::NoStore;
  if (result != WriteResult::Written) return DeleteResult::Failed;
  return found ? DeleteResult::Deleted : DeleteResult::Missing;
}

std::optional<std::string> StorePath(Root root) {
  // The classes root reports the user's file, matching where its writes go.
  std::optional<std::string> folder = FolderOf(root == Root::ClassesRoot ? Root::CurrentUser : root);
  if (!folder) return std::nullopt;
  return *folder + kStoreName;
}

}  // namespace platform::registry
