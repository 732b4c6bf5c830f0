// Conveniences over attributed strings: constructors, measuring and attribute getters.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"

struct AttributedStringConstructors {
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
