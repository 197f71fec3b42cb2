#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/bitmap.h"
#include "platform/ui/constants.h"
#include "platform/ui/font.h"
#include "platform/ui/region.h"
#include "platform/ui/types.h"

namespace platform::ui {

// How a bit-block copy combines source and destination pixels.
enum class RasterOp {
  Copy,  // destination = source
  And,   // destination = destination AND source
  Xor,   // destination = destination XOR source
};

enum class BkMode { Transparent = 1, Opaque = 2 };

// What fills a background: a solid colour, or nothing at all (hollow).
struct Brush {
  bool hollow = true;
  Color color = 0;
  static Brush Solid(Color c) { return {false, c}; }
  static Brush Hollow() { return {}; }
  friend bool operator==(const Brush&, const Brush&) = default;
};

// The colour of a system colour index (the original platform's standard scheme).
Color GetSysColor(SysColor index);

// A device context: draws into a bitmap through an origin and a clip region. Coordinates given to
// its operations are logical (relative to the origin); the clip is never crossed.
class Dc {
 public:
  // Draws into the whole of target, origin at its top-left corner.
  explicit Dc(Bitmap* target);
  // Draws into target with logical (0, 0) at origin, clipped to clip (target coordinates).
  Dc(Bitmap* target, Point origin, Region clip);
  virtual ~Dc() = default;
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  // Fills a rectangle with a colour.
  void FillSolidRect(const Rect& r, Color c);
  // Fills a rectangle with a brush; a hollow brush paints nothing.
  void FillRect(const Rect& r, const Brush& brush);
  // Copies cx x cy pixels from src at (sx, sy) to (x, y), combined by op; false if a context has no bitmap.
  bool BitBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy, RasterOp op);
  // Copies the source rectangle scaled (nearest pixel) into the destination rectangle, combined by op.
  bool StretchBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy, int scx, int scy, RasterOp op);
  // Draws a bitmap at its natural size, blending its alpha over what is there.
  void DrawBitmap(const Bitmap& bmp, int x, int y);
  // Draws a bitmap scaled smoothly into a rectangle, blending its alpha.
  void DrawBitmap(const Bitmap& bmp, const Rect& dst);
  // Reads one pixel (logical coordinates); 0 outside the bitmap.
  Color GetPixel(int x, int y) const;
  // Writes one pixel if it lies inside the clip.
  void SetPixel(int x, int y, Color c);

  // Selects a font for text; returns the previous one (null means the default dialog font).
  std::shared_ptr<const Font> SelectFont(std::shared_ptr<const Font> font);
  const std::shared_ptr<const Font>& CurrentFont() const { return font_; }
  // Sets the text colour; returns the previous one.
  Color SetTextColor(Color c);
  Color TextColor() const { return textColor_; }
  // Sets the colour behind text in opaque mode; returns the previous one.
  Color SetBkColor(Color c);
  Color BkColor() const { return bkColor_; }
  // Sets whether text cells are filled with the background colour; returns the previous mode.
  BkMode SetBkMode(BkMode mode);
  BkMode GetBkMode() const { return bkMode_; }
  // Draws text in rect with dt:: flags; returns the text height. With dt::CalcRect it only measures
  // and sets rect's right and bottom.
  int DrawText(std::string_view text, Rect& rect, uint32_t format);
  // Width and height of one line of text in the selected font.
  Size GetTextExtent(std::string_view text) const;

  // The clip's bounding box in logical coordinates.
  Rect ClipBox() const;
  // The bitmap drawn into (null for a memory context without one).
  Bitmap* Target() const { return target_; }
  // An opaque bitmap at the scale of the one drawn into, for off-screen work that is copied back here.
  Bitmap CompatibleBitmap(int width, int height) const;
  Point Origin() const { return origin_; }

 protected:
  void Retarget(Bitmap* target) { target_ = target; }

 private:
  bool Clipped(int tx, int ty) const;
  Rect TargetBounds() const;

  Bitmap* target_ = nullptr;
  Point origin_;
  std::optional<Region> clip_;
  std::shared_ptr<const Font> font_;
  Color textColor_ = 0;
  Color bkColor_ = 0xFFFFFF;
  BkMode bkMode_ = BkMode::Opaque;
};

// A context over a bitmap selected into it, for off-screen drawing and as a blit source.
class MemoryDc : public Dc {
 public:
  MemoryDc() : Dc(nullptr) {}
  // Selects a bitmap (not owned, must outlive the selection); returns the one displaced.
  Bitmap* SelectBitmap(Bitmap* bmp) {
    Bitmap* old = Target();
    Retarget(bmp);
    return old;
  }
};

}  // namespace platform::ui
