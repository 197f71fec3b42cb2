/*
 * Turns requested font attributes into a Pango font description. The family is checked with
 * Fontconfig, which also accepts a strongly bound alias. A fixed fallback family comes next, then
 * generic sans-serif. The chosen family is measured once with Pango at a large size to get its
 * cell height and average character width per em. These ratios turn the requested height and width
 * into the pixel size, cell height and horizontal scale stored on the Font.
 */
#include "platform/ui/font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>
#include <strings.h>

#include "platform/ui/types.h"

namespace platform::ui {

namespace {

// Fontconfig's configuration is process-wide and its queries are not documented as thread-safe.
std::mutex& FontconfigMutex() {
  static std::mutex m;
  return m;
}

// Lists installed fonts whose family matches exactly, with no substitution, so only a real install
// counts.
bool Listed(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// Ratios to the em size; the defaults stay when loading fails or a metric is not positive.
struct Metrics {
  double emToCell = 1.15;    // cell height per em
  double avgWidthPerEm = 0.5;
};

Metrics MeasureFamily(const std::string& family, int weight, bool italic) {
  // A large probe size keeps Pango's integer metrics precise once they are divided back down to
  // per-em ratios.
  constexpr int kProbePx = 1000;
  Metrics m;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_weight(d, PangoWeight(weight));
  pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, kProbePx * PANGO_SCALE);
  if (PangoFont* font = pango_font_map_load_font(map, context, d)) {
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    // Pango metrics are in PANGO_SCALE units; ascent plus descent gives the cell height.
    double cell = double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    double avg = double(pango_font_metrics_get_approximate_char_width(metrics)) / PANGO_SCALE;
    if (cell > 0) m.emToCell = cell / kProbePx;
    if (avg > 0) m.avgWidthPerEm = avg / kProbePx;
    pango_font_metrics_unref(metrics);
    g_object_unref(font);
  }
  pango_font_description_free(d);
  g_object_unref(context);
  return m;
}

}  // namespace

bool IsFontFamilyInstalled(const std::string& family) {
  if (family.empty()) return false;
  std::lock_guard lock(FontconfigMutex());
  // If Fontconfig fails to initialise, the family counts as not installed.
  if (!FcInit()) return false;
  if (Listed(family.c_str())) return true;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Substitution applies the configuration's aliases, adding the families that would stand in for
  // this name.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  bool found = false;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; !found && FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    // Metric aliases keep the binding of the name asked for (strong); generic fallbacks are weak.
    if (value.type != FcTypeString || binding == FcValueBindingWeak) continue;
    const char* alias = reinterpret_cast<const char*>(value.u.s);
    // The requested name itself is skipped, so only a distinct installed alias counts; such a
    // substitute is then accepted as the family.
    if (strcasecmp(alias, family.c_str()) != 0 && Listed(alias)) found = true;
  }
  FcPatternDestroy(pattern);
  return found;
}

std::shared_ptr<const Font> Font::Create(const FontAttributes& attributes) {
  std::shared_ptr<Font> f(new Font());
  f->attributes_ = attributes;
  if (IsFontFamilyInstalled(attributes.face)) {
    f->family_ = attributes.face;
  } else if (IsFontFamilyInstalled("Arial")) {
    f->family_ = "Arial";
  } else {
    f->family_ = "sans-serif";
  }
  // Zero or a negative value means weight 400; other values are clamped into 100..1000.
  const int weight = attributes.weight <= 0 ? 400 : std::clamp(attributes.weight, 100, 1000);
  const Metrics metrics = MeasureFamily(f->family_, weight, attributes.italic);
  constexpr int kDefaultHeight = 13;
  // A negative height is the pixel (em) size itself; a positive one is the cell height and is
  // divided by the cell ratio. Example: height 13 with the default ratio 1.15 gives about 11.3
  // pixels and a cell height of 13 again; height 0 is treated as 13.
  if (attributes.height < 0) {
    f->pixelSize_ = -attributes.height;
  } else {
    f->pixelSize_ = (attributes.height == 0 ? kDefaultHeight : attributes.height) / metrics.emToCell;
  }
  f->cellHeight_ = int(std::lround(f->pixelSize_ * metrics.emToCell));
  // A width is an average character width: a pixel size of 20 at 0.5 per em gives a natural width
  // of 10, so width 8 sets xScale_ to 0.8. Width 0 leaves the scale as it is.
  if (attributes.width > 0) {
    double natural = f->pixelSize_ * metrics.avgWidthPerEm;
    if (natural > 0) f->xScale_ = attributes.width / natural;
  }
  f->description_ = pango_font_description_new();
  pango_font_description_set_family(f->description_, f->family_.c_str());
  pango_font_description_set_weight(f->description_, PangoWeight(weight));
  pango_font_description_set_style(f->description_, attributes.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(f->description_, f->pixelSize_ * PANGO_SCALE);
  return f;
}

Font::~Font() {
  if (description_) pango_font_description_free(description_);
}

// Uses the same height rule as a dialog template's font: the negative height makes the 8-point
// size a pixel size.
std::shared_ptr<const Font> DefaultDialogFont() {
  FontAttributes attributes;
  attributes.face = "MS Shell Dlg";
  attributes.height = -MulDiv(8, kLogPixels, 72);
  return Font::Create(attributes);
}

}  // namespace platform::ui
