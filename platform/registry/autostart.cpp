/*
 * Manages autostart entries, each a desktop-entry file named after the entry in a given folder.
 * WriteAutostart builds the file from scratch. It splits the command into arguments, then quotes
 * and escapes each one for the Exec key, and also stores the raw command under kCommandKey.
 * ReadAutostart returns that stored command unchanged, falls back to the Exec line for entries
 * without it, and reports nothing for hidden entries. Read, write and delete all refuse a name
 * that IsAutostartName rejects before they touch the disk.
 */
#include "platform/registry/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/fs/atomic_file.h"

namespace platform::registry {

namespace {

constexpr std::string_view kCommandKey = "X-Zef-Command";

// Callers check the name with IsAutostartName before building the path.
std::string EntryPath(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name) + ".desktop";
}

// Desktop-entry string escapes.
std::string EscapeString(std::string_view text) {
  std::string out;
  // Line breaks become escapes, so a value cannot start a new line in the file: "a\nb" is written
  // as a, backslash, n, b.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeString(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      // EscapeString never writes "\s", but entries from other writers may use it for a space.
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // Any other escape drops the backslash and keeps the character, so a doubled backslash
      // becomes one.
      default: out += c;
    }
  }
  return out;
}

// Splits a command line: white space separates arguments, double quotes group (and are removed).
std::vector<std::string> SplitCommand(std::string_view command) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, any = false;
  for (char c : command) {
    // Quotes toggle grouping and are removed. They also mark an argument as present, so "" gives
    // an empty argument. Example: a "b c" gives a and b c.
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      // Runs of blanks make no empty arguments, because `any` stays false between them.
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

// One argument in the Exec syntax, before string escaping.
std::string ExecArgument(const std::string& arg) {
  // Any of these characters, or an empty argument, forces the argument into quotes.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needsQuotes = arg.empty();
  for (char c : arg) {
    if (kReserved.find(c) != std::string_view::npos) needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // "%" starts a field code in Exec, so a literal one is doubled.
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  // Example: the argument my file becomes "my file", quotes included.
  if (needsQuotes) return "\"" + quoted + "\"";
  // Every character that takes a backslash is also reserved, so an unquoted argument only needs
  // "%" doubled.
  std::string plain;
  for (char c : arg) plain += c == '%' ? std::string("%%") : std::string(1, c);
  return plain;
}

struct Entry {
  std::optional<std::string> exec, command;
  bool hidden = false;
};

Entry ParseEntry(const std::string& text) {
  Entry entry;
  bool inMainGroup = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // The trailing "\r" is stripped so that files with CRLF endings parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Only keys in the "[Desktop Entry]" group count; other groups are skipped.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inMainGroup || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // Blanks after "=" are skipped, just as blanks before it were removed from the key.
    size_t first = line.find_first_not_of(' ', eq + 1);
    std::string value = UnescapeString(first == std::string::npos ? "" : std::string_view(line).substr(first));
    // A key given twice keeps its later value.
    if (key == "Exec") entry.exec = value;
    else if (key == kCommandKey) entry.command = value;
    else if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

std::string FieldCodesToText(const std::string& exec) {
  std::string out;
  for (size_t i = 0; i < exec.size(); ++i) {
    // Only "%%" is turned back into "%". Other field codes such as "%u" stay as text, and the
    // quotes and backslashes of the Exec syntax are not removed.
    if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    out += exec[i];
  }
  return out;
}

}  // namespace

bool IsAutostartName(std::string_view name) {
  // Names such as "." and ".." or ones with "/" would point outside the folder; line breaks would
  // split the Name line.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

std::string ExecLineFor(std::string_view command) {
  std::string exec;
  for (const std::string& arg : SplitCommand(command)) {
    if (!exec.empty()) exec += ' ';
    exec += ExecArgument(arg);
  }
  // String escaping is applied after the Exec quoting, so each backslash added by the quoting is
  // doubled again.
  return EscapeString(exec);
}

std::optional<std::string> ReadAutostart(const std::string& folder, std::string_view name) {
  if (!IsAutostartName(name)) return std::nullopt;
  std::string text;
  if (ReadWholeFile(EntryPath(folder, name), text) != FileReadResult::Read) return std::nullopt;
  Entry entry = ParseEntry(text);
  // A hidden entry reads as absent even when it holds a command.
  if (entry.hidden) return std::nullopt;
  if (entry.command) return entry.command;
  // An entry written by someone else: its Exec line is the command.
  if (entry.exec) return FieldCodesToText(*entry.exec);
  return std::nullopt;
}

bool WriteAutostart(const std::string& folder, std::string_view name, std::string_view command,
                    const AutostartDetails& details) {
  if (!IsAutostartName(name)) return false;
  std::error_code ec;
  // Errors are ignored here; if the folder is still missing, the write below fails and returns
  // false.
  std::filesystem::create_directories(folder, ec);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) + "\n";
  if (!details.comment.empty()) text += "Comment=" + EscapeString(details.comment) + "\n";
  if (!details.icon.empty()) text += "Icon=" + EscapeString(details.icon) + "\n";
  // The raw command goes out next to the Exec line, so reading it back needs no undoing of the
  // quoting.
  text += "Exec=" + ExecLineFor(command) + "\n" + std::string(kCommandKey) + "=" + EscapeString(command) +
          "\nX-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomically(EntryPath(folder, name), text);
}

AutostartRemoval DeleteAutostart(const std::string& folder, std::string_view name) {
  // A rejected name reports Missing, and no file is touched.
  if (!IsAutostartName(name)) return AutostartRemoval::Missing;
  if (::unlink(EntryPath(folder, name).c_str()) == 0) return AutostartRemoval::Removed;
  // Any unlink error other than ENOENT, such as a denied permission, reports Failed.
  return errno == ENOENT ? AutostartRemoval::Missing : AutostartRemoval::Failed;
}

}  // namespace platform::registry
