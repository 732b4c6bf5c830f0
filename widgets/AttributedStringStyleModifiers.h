// Conveniences over attributed strings: font, colour, underline, bold and paragraph setters.
// A setter without a range applies to the whole string.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"

struct AttributedStringStyleModifiers {
    using AttributedString = pf::ui::AttributedString;
    using OptionalRange = std::optional<pf::Range>;

    static void setFont(AttributedString& text, const pf::ui::Font& font, OptionalRange range = {});
    // Nothing happens when no such font can be made.
    static void setFontName(AttributedString& text, const std::string& name, double size,
                            OptionalRange range = {});
    static void setFontFamily(AttributedString& text, const std::string& family, double size,
                              bool bold, bool italic, OptionalRange range = {});
    static void setTextColor(AttributedString& text, const pf::ui::Color& color,
                             OptionalRange range = {});
    static void setTextIsUnderlined(AttributedString& text, bool underlined,
                                    OptionalRange range = {});
    static void setTextUnderlineStyle(AttributedString& text, int style, pf::Range range);
    // Run by run: each font gets its own family's bold (or regular) face; a family without
    // one keeps its font and logs a warning.
    static void setTextBold(AttributedString& text, bool bold, pf::Range range);
    // A paragraph style of exactly these two settings.
    static void setTextAlignment(AttributedString& text, pf::ui::TextLayoutAlignment alignment,
                                 pf::ui::LineBreakMode lineBreakMode, OptionalRange range = {});
};
