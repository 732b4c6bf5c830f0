// Attributed-string constructors, measuring and attribute getters.
#include "widgets/AttributedStringConstructors.h"

#include <cmath>

#include "platform/ui/FontTraits.h"
#include "platform/ui/TextFramesetter.h"

using namespace pf::ui;
using pf::Range;

std::optional<AttributedString> AttributedStringConstructors::attributedStringWithString(
    const std::optional<std::string>& text) {
    // A missing string stays missing, while an empty one becomes an attributed string without
    // characters; callers can tell the two apart.
    if (!text) {
        return std::nullopt;
    }
    return AttributedString(*text);
}

std::optional<AttributedString> AttributedStringConstructors::attributedStringWithAttributedString(
    const std::optional<AttributedString>& text) {
    return text;
}

pf::Size AttributedStringConstructors::sizeConstrainedToSize(const AttributedString* text,
                                                             pf::Size size, Range* fitRange) {
    // This returns before `fitRange` is written, so for a missing string the caller's range keeps
    // its old value.
    if (!text) {
        return {};
    }
    TextFramesetter framesetter(*text);
    Range fit;
    pf::Size suggested = framesetter.suggestFrameSize({0, 0}, size, &fit);
    if (fitRange) {
        *fitRange = fit;
    }
    // Adding one before rounding down turns 41.2 into 42 and 42 into 43, so an empty suggestion of
    // 0 by 0 gives 1 by 1. The result can exceed the limit passed in: a suggested width of exactly
    // 100 under a limit of 100 returns 101.
    return {std::floor(suggested.width + 1), std::floor(suggested.height + 1)};
}

std::optional<Font> AttributedStringConstructors::fontAtIndex(const AttributedString& text,
                                                              size_t index, Range* effectiveRange) {
    return text.attributeAs<Font>(kFontAttributeName, index, effectiveRange);
}

std::optional<Color> AttributedStringConstructors::textColorAtIndex(const AttributedString& text,
                                                                    size_t index,
                                                                    Range* effectiveRange) {
    return text.attributeAs<Color>(kForegroundColorAttributeName, index, effectiveRange);
}

int AttributedStringConstructors::textUnderlineStyleAtIndex(const AttributedString& text,
                                                            size_t index, Range* effectiveRange) {
    // The style is read as a double and cut to an int; text without the attribute gives 0, which
    // textIsUnderlinedAtIndex takes as not underlined.
    return int(
        text.attributeAs<double>(kUnderlineStyleAttributeName, index, effectiveRange).value_or(0));
}

bool AttributedStringConstructors::textIsUnderlinedAtIndex(const AttributedString& text,
                                                           size_t index, Range* effectiveRange) {
    return textUnderlineStyleAtIndex(text, index, effectiveRange) != 0;
}

bool AttributedStringConstructors::textIsBoldAtIndex(const AttributedString& text, size_t index,
                                                     Range* effectiveRange) {
    auto font = fontAtIndex(text, index, effectiveRange);
    // Text without a font counts as not bold, and the test for it must come first because the font
    // is dereferenced after it. The effective range is the one from the font lookup, not one
    // worked out for boldness.
    return font && (symbolicTraits(*font) & kFontBoldTrait);
}

TextLayoutAlignment AttributedStringConstructors::textAlignmentAtIndex(const AttributedString& text,
                                                                       size_t index,
                                                                       Range* effectiveRange) {
    // Alignment and line breaking sit in the same paragraph style, so the range reported here is
    // that of the style as a whole.
    auto style =
        text.attributeAs<ParagraphStyle>(kParagraphStyleAttributeName, index, effectiveRange);
    return style ? style->alignment : TextLayoutAlignment::Natural;
}

LineBreakMode AttributedStringConstructors::lineBreakModeAtIndex(const AttributedString& text,
                                                                 size_t index,
                                                                 Range* effectiveRange) {
    auto style =
        text.attributeAs<ParagraphStyle>(kParagraphStyleAttributeName, index, effectiveRange);
    // Without a paragraph style the answer is word wrapping, so a caller cannot tell a missing
    // style from one that asks for it.
    return style ? style->lineBreakMode : LineBreakMode::WordWrap;
}
