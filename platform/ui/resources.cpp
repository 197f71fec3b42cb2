/*
 * Maps a type and id to byte spans registered into one locked table. Bitmaps and icons are decoded
 * from those spans when loaded. A bitmap may prefer a double-size variant, and an icon may be
 * scaled to the size asked for.
 */
#include "platform/ui/resources.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/ui/desktop.h"

namespace platform::ui {

namespace {

// The table of what the executable carries: constant data registered once at start-up.
struct Table {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::span<const uint8_t>, std::less<>> entries;  // guarded by mutex
};

// The table is built on first use, so it exists whenever RegisterResource is first called.
Table& Resources() {
  static Table table;
  return table;
}

}  // namespace

void RegisterResource(std::string_view type, int id, std::span<const uint8_t> bytes) {
  Table& t = Resources();
  std::lock_guard lock(t.mutex);
  // The span is stored as given, so its bytes must outlive the table; registering the same type
  // and id again replaces the entry.
  t.entries[{std::string(type), id}] = bytes;
}

std::optional<std::span<const uint8_t>> FindResource(std::string_view type, int id) {
  Table& t = Resources();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(std::pair<std::string, int>{std::string(type), id});
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

std::optional<Bitmap> LoadBitmapResource(int id) {
  Desktop* desktop = Desktop::ForThisThread();
  // At scale 2 or more, the double-size variant is tried first; if it is missing or won't decode,
  // the plain bitmap is used. Without a desktop on this thread, only the plain one is used.
  if (desktop && desktop->GetBackend().DeviceScale() >= 2) {
    if (auto bytes = FindResource(restype::Bitmap2x, id)) {
      if (auto bmp = Bitmap::Decode(*bytes, 2)) return bmp;
    }
  }
  auto bytes = FindResource(restype::Bitmap, id);
  if (!bytes) return std::nullopt;
  return Bitmap::Decode(*bytes);
}

std::optional<Bitmap> LoadIconResource(int id, int size) {
  auto bytes = FindResource(restype::Icon, id);
  if (!bytes) return std::nullopt;
  auto bmp = Bitmap::Decode(*bytes);
  // The decoded icon comes back as it is when decoding failed, when size ≤ 0, or when it already
  // is size × size; otherwise it is scaled, e.g. 32 × 32 to 16 × 16.
  if (!bmp || size <= 0 || (bmp->Width() == size && bmp->Height() == size)) return bmp;
  return bmp->Scaled(size, size);
}

}  // namespace platform::ui
