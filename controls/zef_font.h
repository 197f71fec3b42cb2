#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/font.h"

// A bold font of a given cell height in "Microsoft Sans Serif", or in "Arial" where that family is
// missing, so the window looks alike on machines with either.
class CZefFont {
 public:
  // Answers whether a font family is installed.
  using FamilyCheck = std::function<bool(const std::string& face)>;

  explicit CZefFont(FamilyCheck isInstalled = &CZefFont::IsFontInstalled);

  // A new font of the given height, or null when no family of the two is installed.
  static std::unique_ptr<CZefFont> NewZefFont(int height, FamilyCheck isInstalled = &CZefFont::IsFontInstalled);

  // Builds the font; true on success.
  bool Create(int height);
  // The face name of a family index; empty for an index outside the table.
  static std::string GetFaceName(int index);
  // True when the platform lists the family (or its metric-compatible stand-in).
  static bool IsFontInstalled(const std::string& face);
  // The index of the alternative family, or 0 when it is not installed either.
  int FindFallbackFamily() const;

  // The font made by Create; null before.
  const std::shared_ptr<const platform::ui::Font>& Font() const { return font_; }

  // Index of the chosen family in the family table.
  int familyIndex = 2;

 private:
  FamilyCheck isInstalled_;
  std::shared_ptr<const platform::ui::Font> font_;
};
