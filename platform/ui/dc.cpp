/*
 * Draws onto bitmaps through cairo image surfaces and lays out text with pango. Each drawing call
 * opens a fresh cairo context on the target with the clip region and logical origin applied,
 * draws, and destroys it, so a Dc itself holds only target, origin, optional clip, font, colours
 * and background mode. Block copies bypass cairo and walk device pixels directly, mapping each
 * destination pixel to the nearest source pixel across differing bitmap scales and combining
 * colours with alpha removed. Text passes through '&' prefix handling into a TextLayout, whose
 * per-line widths and baselines drive measuring, alignment and painting.
 */
#include "platform/ui/dc.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <vector>

namespace platform::ui {

namespace {

uint32_t* Row(cairo_surface_t* s, int y) {
  // The stride is the byte length of a row, which can exceed four times the width. y isn't
  // checked, so callers keep it inside the surface.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

// 0x00RRGGBB of a stored pixel, alpha taken off.
uint32_t RawRgb(const Bitmap& b, uint32_t v) {
  // Cairo ARGB32 pixels are premultiplied, so colours are divided back by alpha: 0x80402000 has a
  // = 128, giving r = 0x40*255/128 = 127 and g = 0x20*255/128 = 63. Fully transparent pixels read
  // as black.
  if (!b.HasAlpha()) return v & 0xFFFFFF;
  uint32_t a = v >> 24;
  if (a == 0) return 0;
  if (a == 255) return v & 0xFFFFFF;
  uint32_t r = ((v >> 16) & 0xFF) * 255 / a, g = ((v >> 8) & 0xFF) * 255 / a, bl = (v & 0xFF) * 255 / a;
  return (r << 16) | (g << 8) | bl;
}

void SetSource(cairo_t* cr, Color c) {
  // Cairo takes components in the 0..1 range.
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

cairo_font_options_t* FontOptions() {
  // Fixed options so the same text gives the same pixels on every backend.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  return o;
}

const std::shared_ptr<const Font>& FallbackFont() {
  // Created once on first use and shared by every Dc that has no font selected.
  static const std::shared_ptr<const Font> font = DefaultDialogFont();
  return font;
}

// Text with '&' prefixes resolved: "&&" is one ampersand, "&x" underlines x.
struct PreparedText {
  std::string text;
  std::vector<int> underlined;  // byte offsets
};

// For example, "&File && Exit" becomes "File & Exit" with underlined = {0}. A lone '&' at the end
// is dropped with no underline. Offsets are byte positions in the output text.
PreparedText Prepare(std::string_view in, bool prefix) {
  PreparedText out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (prefix && in[i] == '&') {
      if (i + 1 < in.size() && in[i + 1] == '&') {
        out.text += '&';
        ++i;
      } else if (i + 1 < in.size()) {
        out.underlined.push_back(int(out.text.size()));
      }
      continue;
    }
    out.text += in[i];
  }
  return out;
}

class TextLayout {
 public:
  TextLayout(const Font& font, const PreparedText& text, bool singleLine, int wrapWidth) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // Each layout gets its own context with fixed font options and resolution, so measuring
    // doesn't depend on any target surface.
    context_ = pango_font_map_create_context(map);
    cairo_font_options_t* options = FontOptions();
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_, kLogPixels);
    layout_ = pango_layout_new(context_);
    pango_layout_set_font_description(layout_, font.Description());
    pango_layout_set_single_paragraph_mode(layout_, singleLine);
    if (wrapWidth > 0) {
      // Lines are later drawn stretched by XScale, so the wrap width is divided by it: 100 pixels
      // at XScale 0.5 lets pango fill 200 units before breaking.
      pango_layout_set_width(layout_, int(wrapWidth / font.XScale() * PANGO_SCALE));
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout_, text.text.data(), int(text.text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // A font-wide underline attribute keeps its default range, which covers the whole text.
    if (font.Attributes().underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    for (int at : text.underlined) {
      PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      a->start_index = at;
      // The underline spans the whole UTF-8 sequence of the marked character, so a multibyte
      // letter is underlined entirely.
      a->end_index = at + int(g_utf8_next_char(text.text.data() + at) - (text.text.data() + at));
      pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(layout_, attrs);
    // The layout takes its own reference to the list, so dropping ours here leaves the attributes
    // in place.
    pango_attr_list_unref(attrs);
    xScale_ = font.XScale();
  }
  ~TextLayout() {
    g_object_unref(layout_);
    g_object_unref(context_);
  }
  // The destructor unrefs both objects, so a copy would unref them twice.
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  struct Line {
    PangoLayoutLine* line;
    int width;     // pixels, scaled
    int top;       // from the layout's top
    int height;
    int baseline;  // from the layout's top
  };

  std::vector<Line> Lines() const {
    std::vector<Line> lines;
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    // The iterator starts on the first line, so the body runs at least once. Widths are stretched
    // by xScale and rounded up, while vertical values stay unscaled; top rounds down and height up
    // so partial pixels are covered.
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      int y0, y1;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      Line l;
      l.line = pango_layout_iter_get_line_readonly(it);
      l.width = int(std::ceil(logical.width / double(PANGO_SCALE) * xScale_));
      l.top = PANGO_PIXELS_FLOOR(y0);
      l.height = PANGO_PIXELS_CEIL(y1) - l.top;
      l.baseline = PANGO_PIXELS(pango_layout_iter_get_baseline(it));
      lines.push_back(l);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return lines;
  }

  int Height() const {
    int w, h;
    pango_layout_get_pixel_size(layout_, &w, &h);
    return h;
  }
  double XScale() const { return xScale_; }

 private:
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  double xScale_ = 1;
};

}  // namespace

// The colours are a fixed table rather than a system query, and an index outside it gives 0.
Color GetSysColor(SysColor index) {
  switch (index) {
    case SysColor::Menu: return 0xF0F0F0;
    case SysColor::Window: return 0xFFFFFF;
    case SysColor::WindowText: return 0x000000;
    case SysColor::Highlight: return Rgb(0x00, 0x78, 0xD7);
    case SysColor::HighlightText: return 0xFFFFFF;
    case SysColor::ButtonFace: return 0xF0F0F0;
    case SysColor::ButtonShadow: return 0xA0A0A0;
    case SysColor::GrayText: return 0x6D6D6D;
    case SysColor::ButtonText: return 0x000000;
    case SysColor::ButtonHighlight: return 0xFFFFFF;
    case SysColor::DarkShadow: return 0x696969;
    case SysColor::InfoText: return 0x000000;
    case SysColor::InfoBackground: return 0xE1FFFF;
  }
  return 0;
}

Dc::Dc(Bitmap* target) : target_(target) {}

Dc::Dc(Bitmap* target, Point origin, Region clip) : target_(target), origin_(origin), clip_(std::move(clip)) {}

Rect Dc::TargetBounds() const {
  // A missing or invalid target yields an empty rect, so Clipped reports every point clipped and
  // SetPixel draws nothing.
  return target_ && target_->Valid() ? Rect{0, 0, target_->Width(), target_->Height()} : Rect{};
}

// tx and ty are target coordinates with the origin already added.
bool Dc::Clipped(int tx, int ty) const {
  if (!TargetBounds().Contains({tx, ty})) return true;
  return clip_ && !clip_->Contains({tx, ty});
}

Bitmap Dc::CompatibleBitmap(int width, int height) const {
  // Taking the target's scale lets a later blit between the two copy one to one.
  return Bitmap(width, height, target_ && target_->Valid() ? target_->Scale() : 1);
}

Rect Dc::ClipBox() const {
  Rect box = clip_ ? clip_->Bounds().Intersect(TargetBounds()) : TargetBounds();
  // Clip and target bounds are target coordinates, so the origin is subtracted: with origin
  // (10,5), a 100×50 target and no clip, the box is (-10,-5,90,45).
  return box.Offset(-origin_.x, -origin_.y);
}

namespace {

// A cairo context on the target, clipped, with the logical origin applied.
cairo_t* Begin(Bitmap* target, Point origin, const std::optional<Region>& clip) {
  cairo_t* cr = cairo_create(target->Surface());
  if (clip) {
    // The clip is built before the translate, so its rects stay in target coordinates. The winding
    // rule unites overlapping rects, where even-odd would punch holes at overlaps.
    for (const Rect& r : clip->Rects()) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  cairo_translate(cr, origin.x, origin.y);
  return cr;
}

}  // namespace

void Dc::FillSolidRect(const Rect& r, Color c) {
  if (!target_ || !target_->Valid() || r.Empty()) return;
  cairo_t* cr = Begin(target_, origin_, clip_);
  SetSource(cr, c);
  // SOURCE replaces pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr);
  cairo_destroy(cr);
}

void Dc::FillRect(const Rect& r, const Brush& brush) {
  // A hollow brush draws nothing.
  if (!brush.hollow) FillSolidRect(r, brush.color);
}

bool Dc::BitBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy, RasterOp op) {
  return StretchBlt(x, y, cx, cy, src, sx, sy, cx, cy, op);
}

bool Dc::StretchBlt(int x, int y, int cx, int cy, const Dc& src, int sx, int sy, int scx, int scy, RasterOp op) {
  if (!target_ || !target_->Valid() || !src.target_ || !src.target_->Valid()) return false;
  // Zero or negative sizes succeed without drawing, while a missing or invalid bitmap fails.
  if (cx <= 0 || cy <= 0 || scx <= 0 || scy <= 0) return true;
  const Bitmap& from = *src.target_;
  // Copying a bitmap onto itself must read the old pixels.
  Bitmap snapshot;
  const Bitmap* read = &from;
  // Without the snapshot, overlapping source and destination areas would read pixels this loop has
  // already overwritten.
  if (&from == target_) {
    snapshot = from.Clone();
    read = &snapshot;
  }
  // Flushing puts pending cairo drawing into memory before the raw rows are read; mark_dirty
  // afterwards tells cairo the memory changed.
  cairo_surface_flush(read->Surface());
  cairo_surface_flush(target_->Surface());
  // Pixel by pixel in device pixels: each destination device pixel takes the nearest source device
  // pixel, so bitmaps of the destination's scale copy one to one.
  const int ds = target_->Scale(), ss = read->Scale();
  // 64-bit arithmetic keeps the products below from overflowing. Copying 10 logical pixels at
  // destination scale 2 from a scale-1 source gives sxx = i*10/20 = i/2, so each source pixel
  // fills two device pixels.
  const int64_t srcX0 = int64_t(sx + src.origin_.x) * ss, srcY0 = int64_t(sy + src.origin_.y) * ss;
  const int dstX0 = (x + origin_.x) * ds, dstY0 = (y + origin_.y) * ds;
  const int deviceW = target_->Width() * ds, deviceH = target_->Height() * ds;
  const int readW = read->Width() * ss, readH = read->Height() * ss;
  const bool dstAlpha = target_->HasAlpha();
  for (int j = 0; j < cy * ds; ++j) {
    const int ty = dstY0 + j;
    const int64_t syy = srcY0 + (int64_t(j) * scy * ss) / (int64_t(cy) * ds);
    // Rows falling outside either bitmap are skipped rather than clamped.
    if (ty < 0 || ty >= deviceH || syy < 0 || syy >= readH) continue;
    uint32_t* drow = Row(target_->Surface(), ty);
    const uint32_t* srow = Row(read->Surface(), int(syy));
    for (int i = 0; i < cx * ds; ++i) {
      const int tx = dstX0 + i;
      const int64_t sxx = srcX0 + (int64_t(i) * scx * ss) / (int64_t(cx) * ds);
      // The clip is tested in logical target pixels, hence the division by the scale.
      if (sxx < 0 || sxx >= readW || tx < 0 || tx >= deviceW || Clipped(tx / ds, ty / ds)) continue;
      const uint32_t s = RawRgb(*read, srow[sxx]);
      const uint32_t d = RawRgb(*target_, drow[tx]);
      uint32_t v = s;
      if (op == RasterOp::And) v = d & s;
      if (op == RasterOp::Xor) v = d ^ s;
      // And and Xor work on colours with alpha removed, and any other op copies the source. The
      // result is written fully opaque when the target has alpha.
      drow[tx] = (dstAlpha ? 0xFF000000u : 0u) | v;
    }
  }
  cairo_surface_mark_dirty(target_->Surface());
  return true;
}

void Dc::DrawBitmap(const Bitmap& bmp, int x, int y) {
  if (!target_ || !target_->Valid() || !bmp.Valid()) return;
  cairo_t* cr = Begin(target_, origin_, clip_);
  cairo_set_source_surface(cr, bmp.Surface(), x, y);
  // The default OVER operator blends bitmaps with alpha, unlike StretchBlt. Nearest filtering
  // keeps pixels sharp, and only the bitmap's own rectangle is filled.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, x, y, bmp.Width(), bmp.Height());
  cairo_fill(cr);
  cairo_destroy(cr);
}

void Dc::DrawBitmap(const Bitmap& bmp, const Rect& dst) {
  if (!target_ || !target_->Valid() || !bmp.Valid() || dst.Empty()) return;
  cairo_t* cr = Begin(target_, origin_, clip_);
  cairo_rectangle(cr, dst.left, dst.top, dst.Width(), dst.Height());
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, double(dst.Width()) / bmp.Width(), double(dst.Height()) / bmp.Height());
  cairo_set_source_surface(cr, bmp.Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // PAD repeats edge pixels so the borders of the scaled image don't fade into transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
}

Color Dc::GetPixel(int x, int y) const {
  // Reads in target coordinates and ignores the clip, unlike SetPixel.
  if (!target_) return 0;
  return target_->GetPixel(x + origin_.x, y + origin_.y);
}

void Dc::SetPixel(int x, int y, Color c) {
  if (!target_ || Clipped(x + origin_.x, y + origin_.y)) return;
  target_->SetPixel(x + origin_.x, y + origin_.y, c);
}

std::shared_ptr<const Font> Dc::SelectFont(std::shared_ptr<const Font> font) {
  // Returns the previous font so the caller can restore it. A null font means FallbackFont is used
  // when drawing.
  std::swap(font, font_);
  return font;
}

Color Dc::SetTextColor(Color c) {
  std::swap(c, textColor_);
  return c;
}

Color Dc::SetBkColor(Color c) {
  std::swap(c, bkColor_);
  return c;
}

BkMode Dc::SetBkMode(BkMode mode) {
  std::swap(mode, bkMode_);
  return mode;
}

Size Dc::GetTextExtent(std::string_view text) const {
  const Font& font = font_ ? *font_ : *FallbackFont();
  // Measures without prefix handling, so '&' counts literally. Single-paragraph mode keeps
  // everything on one line, whose width is returned.
  PreparedText prepared{std::string(text), {}};
  TextLayout layout(font, prepared, true, 0);
  auto lines = layout.Lines();
  return {lines.empty() ? 0 : lines[0].width, layout.Height()};
}

int Dc::DrawText(std::string_view text, Rect& rect, uint32_t format) {
  const Font& font = font_ ? *font_ : *FallbackFont();
  const bool single = format & dt::SingleLine;
  PreparedText prepared = Prepare(text, !(format & dt::NoPrefix));
  // Wrapping needs WordBreak without SingleLine. The minimum of 1 keeps a zero-width rect
  // wrapping, since 0 turns wrapping off.
  const int wrap = (format & dt::WordBreak) && !single ? std::max(rect.Width(), 1) : 0;
  TextLayout layout(font, prepared, single, wrap);
  auto lines = layout.Lines();
  const int height = layout.Height();
  // CalcRect only measures: the rect keeps its top-left and is sized to the widest line and the
  // total height, and nothing is drawn.
  if (format & dt::CalcRect) {
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, l.width);
    rect.right = rect.left + widest;
    rect.bottom = rect.top + height;
    return height;
  }
  if (!target_ || !target_->Valid()) return height;
  int top = rect.top;
  // Vertical alignment applies only to single-line text. For example, a 23-high rect with 15-high
  // text starts 4 pixels down.
  if (single && (format & dt::VCenter)) top = rect.top + (rect.Height() - height) / 2;
  else if (single && (format & dt::Bottom)) top = rect.bottom - height;

  cairo_t* cr = Begin(target_, origin_, clip_);
  if (!(format & dt::NoClip)) {
    // This clip follows the translate, so the rect is in logical coordinates.
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
  }
  for (const auto& l : lines) {
    int x = rect.left;
    // Centring a 40-wide line in a 75-wide rect puts it at left + 17.
    if (format & dt::Center) x = rect.left + (rect.Width() - l.width) / 2;
    else if (format & dt::Right) x = rect.right - l.width;
    // In opaque mode each line's own box is filled behind its text, not the whole rect.
    if (bkMode_ == BkMode::Opaque) {
      SetSource(cr, bkColor_);
      cairo_rectangle(cr, x, top + l.top, l.width, l.height);
      cairo_fill(cr);
    }
    SetSource(cr, textColor_);
    cairo_save(cr);
    cairo_translate(cr, x, top + l.baseline);
    // The stretch is applied at the line's start on the baseline, so only the glyph advance
    // widens.
    cairo_scale(cr, layout.XScale(), 1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout_line(cr, l.line);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target_->Surface());
  return height;
}

}  // namespace platform::ui
