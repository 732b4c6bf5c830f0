// The entry row's fonts, colours and artwork names.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace entrycell {

// The layout measures with the same sizes the labels are built with, so a size changed in one
// place must change in the other too.
inline pf::ui::Font boldFont(double size) {
    return pf::ui::Font::fontWithName("HelveticaNeue-Bold", size);
}
inline pf::ui::Font regularFont(double size) {
    return pf::ui::Font::fontWithName("HelveticaNeue", size);
}
// 51 of 255 is a white of 0.2, a dark grey; the day number returns to it when its star goes.
inline pf::ui::Color textGray() {
    return pf::ui::Color::white(51 / 255.0);
}
// The blue of places, weather, tags and a starred day number.
inline pf::ui::Color accentBlue() {
    return pf::ui::Color::rgba(82 / 255.0, 170 / 255.0, 191 / 255.0);
}
inline pf::ui::Color buttonTitleGray() {
    return pf::ui::Color::white(232 / 255.0);
}

inline constexpr const char* kStandardBackground = "list-cell-standard.png";
inline constexpr const char* kSelectedBackground = "list-cell-selected.png";
inline constexpr const char* kSwipedBackground = "list-cell-swiped.png";
inline constexpr const char* kLocationIcon = "icon-tiny-location.png";
// For rows with words; the wide one below is for rows without, where the picture's frame is
// broader.
inline constexpr const char* kPlaceholder = "image-placeholder.png";
inline constexpr const char* kWidePlaceholder = "image-placeholder-wide.png";
inline constexpr const char* kTagBackground = "list-tags-bg.png";
inline constexpr const char* kMoreTag = "list-tags-more.png";

}  // namespace entrycell
