#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ui/bitmap.h"

namespace platform::ui {

// Resource types of the original platform, and custom ones by name ("GIF").
namespace restype {
inline constexpr std::string_view Bitmap = "BITMAP";
inline constexpr std::string_view Icon = "ICON";
inline constexpr std::string_view Cursor = "CURSOR";
// The same bitmap drawn at twice the resolution, for high-density screens.
inline constexpr std::string_view Bitmap2x = "BITMAP@2X";
// The suffix of any type's 2x drawing ("GIF@2X").
inline constexpr std::string_view Suffix2x = "@2X";
}  // namespace restype

// Registers bytes compiled into the executable under a type and an id; the bytes must live for the
// whole process. A second registration of the same type and id replaces the first. Any thread.
void RegisterResource(std::string_view type, int id, std::span<const uint8_t> bytes);
// The bytes of a resource; nullopt when there is none. Any thread.
std::optional<std::span<const uint8_t>> FindResource(std::string_view type, int id);
// Decodes a bitmap resource (any picture format gdk-pixbuf reads; BMP for the skin). On a screen of
// scale 2 or more (the calling thread's desktop) its 2x drawing is taken when there is one.
std::optional<Bitmap> LoadBitmapResource(int id);
// Decodes an icon resource scaled to size x size pixels (0 keeps its own size).
std::optional<Bitmap> LoadIconResource(int id, int size = 0);

}  // namespace platform::ui
