/*
 * Measures how tall text becomes when wrapped to a given width, so that its container can be sized
 * beforehand.
 */
#include "screens/browse/PVKit/PVStringDrawing.h"

#include <limits>

double heightWithFont(const std::optional<std::string>& text, const pf::ui::Font& font,
                      double width, pf::ui::LineBreakMode mode) {
    if (!text) {
        return 0;
    }
    const pf::Size unbounded{width, std::numeric_limits<double>::max()};
    return pf::ui::sizeWithFont(*text, font, unbounded, mode).height;
}
