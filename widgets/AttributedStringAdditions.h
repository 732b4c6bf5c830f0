// Conveniences over attributed strings: constructors, measuring and attribute getters
// (OHCommodityConstructors), and font, colour, underline, bold and paragraph setters
// (OHCommodityStyleModifiers). A setter without a range applies to the whole string.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"

struct OHCommodityConstructors {
    using AttributedString = pf::ui::AttributedString;

    // nullopt for a missing string.
    static std::optional<AttributedString> attributedStringWithString(
        const std::optional<std::string>& text);
    static std::optional<AttributedString> attributedStringWithAttributedString(
        const std::optional<AttributedString>& text);

    // Each dimension rounded up to a whole point, and one more when it already was whole; a
    // missing string measures zero. `fitRange` receives the characters that fit.
    static pf::Size sizeConstrainedToSize(const AttributedString* text, pf::Size size,
                                          pf::Range* fitRange = nullptr);

    static std::optional<pf::ui::Font> fontAtIndex(const AttributedString& text, size_t index,
                                                   pf::Range* effectiveRange = nullptr);
    static std::optional<pf::ui::Color> textColorAtIndex(const AttributedString& text, size_t index,
                                                         pf::Range* effectiveRange = nullptr);
    static int textUnderlineStyleAtIndex(const AttributedString& text, size_t index,
                                         pf::Range* effectiveRange = nullptr);
    static bool textIsUnderlinedAtIndex(const AttributedString& text, size_t index,
                                        pf::Range* effectiveRange = nullptr);
    static bool textIsBoldAtIndex(const AttributedString& text, size_t index,
                                  pf::Range* effectiveRange = nullptr);
    static pf::ui::TextLayoutAlignment textAlignmentAtIndex(const AttributedString& text,
                                                            size_t index,
                                                            pf::Range* effectiveRange = nullptr);
    static pf::ui::LineBreakMode lineBreakModeAtIndex(const AttributedString& text, size_t index,
                                                      pf::Range* effectiveRange = nullptr);
};

struct OHCommodityStyleModifiers {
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
