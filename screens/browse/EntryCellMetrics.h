// Text measuring for the entry rows, remembered: each row measures the same sample words,
// places and tag names again and again, and measuring through the font engine costs far more
// than a row may take. Main thread only, like the rows.
#pragma once

#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Font.h"

namespace entrycell {

// pf::ui::sizeWithFont(text, font, constrained, mode), remembered for the last few thousand
// questions.
pf::Size measuredSize(const std::string& text, const pf::ui::Font& font, pf::Size constrained,
                      pf::ui::LineBreakMode mode = pf::ui::LineBreakMode::WordWrap);

}  // namespace entrycell
