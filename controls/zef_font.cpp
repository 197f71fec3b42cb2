/*
 * Builds a bold platform font of a requested height in face-table family 2, or in family 1 when
 * the injected installation check reports family 2 missing. NewZefFont constructs the object with
 * that check and runs Create, handing back null when Create fails. Create asks FindFallbackFamily
 * for the alternative only after the preferred face is rejected, and records the family it settles
 * on in familyIndex.
 */
#include "controls/zef_font.h"

namespace {

constexpr int kArial = 1;
constexpr int kMicrosoftSansSerif = 2;
constexpr int kBold = 700;
// "Microsoft Sans Serif" is 20 characters, so the table's two candidate families pass through
// unshortened.
constexpr size_t kFaceCapacity = 31;  // characters a font description holds

}  // namespace

CZefFont::CZefFont(FamilyCheck isInstalled) : isInstalled_(std::move(isInstalled)) {}

std::unique_ptr<CZefFont> CZefFont::NewZefFont(int height, FamilyCheck isInstalled) {
  auto font = std::make_unique<CZefFont>(std::move(isInstalled));
  if (!font->Create(height)) return nullptr;
  return font;
}

std::string CZefFont::GetFaceName(int index) {
  switch (index) {
    case 1: return "Arial";
    case 2: return "Microsoft Sans Serif";
    case 3: return "Verdana";
    case 4: return "Tahoma";
    case 5: return "Crystal";
    case 6: return "New Times Roman";
    case 7: return "Courier New";
    default: return {};
  }
}

bool CZefFont::IsFontInstalled(const std::string& face) { return platform::ui::IsFontFamilyInstalled(face); }

int CZefFont::FindFallbackFamily() const {
  // With the default familyIndex of 2, the alternative checked is 1, "Arial".
  int alternative = familyIndex == kArial ? kMicrosoftSansSerif : kArial;
  return isInstalled_(GetFaceName(alternative)) ? alternative : 0;
}

bool CZefFont::Create(int height) {
  // The preferred family is always tried first, whatever index an earlier call left.
  std::string face = GetFaceName(kMicrosoftSansSerif);
  if (!isInstalled_(face)) {
    int fallback = FindFallbackFamily();
    // With no family available, Create fails without touching familyIndex or the font.
    if (fallback == 0) return false;
    familyIndex = fallback;
    face = GetFaceName(fallback);
  }
  platform::ui::FontAttributes attributes;
  attributes.face = face.substr(0, kFaceCapacity);
  attributes.height = height;
  attributes.weight = kBold;
  font_ = platform::ui::Font::Create(attributes);
  return font_ != nullptr;
}
