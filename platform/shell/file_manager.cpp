/*
 * Shows a file to the user. ShowItems asks the session bus's FileManager1 service to show the
 * file's URI, opening a private connection for the call and closing it afterwards.
 * RevealInFileManager falls back to opening the parent folder with OpenAndCheck when that fails,
 * and adds the folder's failure to the first one.
 */
#include "platform/shell/file_manager.h"

#include <filesystem>
#include <memory>

#include "platform/dbus/private_bus.h"
#include "platform/shell/shell.h"

namespace platform::shell {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand.
constexpr int kCallTimeoutMs = 15000;

using dbus::CharFree;
using dbus::ErrorPtr;
using dbus::VariantUnref;

// Empty when the file manager showed the file; otherwise why not.
std::string ShowItems(const std::string& path) {
  GError* raw = nullptr;
  // g_filename_to_uri fails for a relative path and sets raw, which becomes the message below.
  std::unique_ptr<char, CharFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (!uri) return "no address for the file: " + std::string(error ? error->message : "");

  std::string failure;
  const dbus::BusPtr bus = dbus::OpenPrivateBus(G_BUS_TYPE_SESSION, failure);
  if (!bus) return failure;

  // The "^as" format takes a null-terminated array of strings; the second argument of ShowItems is
  // the startup id, left empty.
  const char* uris[] = {uri.get(), nullptr};
  raw = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  error.reset(raw);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return "no file manager answered: " + std::string(error ? error->message : "");
  return "";
}

}  // namespace

RevealOutcome RevealInFileManager(const std::string& path, uint32_t waitMs) {
  RevealOutcome outcome;
  outcome.failure = ShowItems(path);
  if (outcome.failure.empty()) {
    outcome.by = RevealedBy::FileManager;
    return outcome;
  }
  // For "/home/u/My Desktop/a.exe" this gives "/home/u/My Desktop"; a bare file name has no
  // parent, and "/" is used instead.
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = "/";
  OpenOutcome opened = OpenAndCheck(folder, waitMs);
  if (opened.opened) {
    outcome.by = RevealedBy::FolderOpened;
  } else {
    // by stays Nothing and failure keeps the bus reason first, then the folder's.
    outcome.failure += "; the folder did not open either: " + opened.failure;
  }
  return outcome;
}

}  // namespace platform::shell
