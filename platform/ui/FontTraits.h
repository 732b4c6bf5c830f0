// Font variants by symbolic traits (italic 1, bold 2), as a font descriptor finds them: a
// variant exists only when the font's family has such a face.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"

namespace pf::ui {

enum FontSymbolicTraits : unsigned { kFontItalicTrait = 1u << 0, kFontBoldTrait = 1u << 1 };

unsigned symbolicTraits(const Font& font);
// The font with the traits in `mask` set to those in `value`; nullopt when the family has no
// face with them.
std::optional<Font> fontWithSymbolicTraits(const Font& font, unsigned value, unsigned mask);
// The face of `family` with `traits` at `size`; nullopt when there is none.
std::optional<Font> fontWithFamily(const std::string& family, double size, unsigned traits);
// The thickness of the font's underline, in points.
double underlineThickness(const Font& font);
// The name of the face a font resolves to, for messages ("Nimbus Sans Bold").
std::string fullFontName(const Font& font);

}  // namespace pf::ui
