// The photo views' measure of text as drawn, for cells and captions sized to their text.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"

// The height of `text` drawn in `font` at `width`, with unbounded height; 0 for no text.
double heightWithFont(const std::optional<std::string>& text, const pf::ui::Font& font,
                      double width, pf::ui::LineBreakMode mode);
