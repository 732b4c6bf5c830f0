// Attributed-string setters.
#include "widgets/AttributedStringStyleModifiers.h"

#include "platform/foundation/Log.h"
#include "platform/ui/FontTraits.h"

using namespace pf::ui;
using pf::Range;

namespace {

// Setters that write font, colour, underline and paragraph attributes into an attributed string in
// place. An omitted range becomes the whole string through whole(), and every write ends in
// replaceAttribute. setFont passes through setFontName and setTextIsUnderlined through
// setTextUnderlineStyle, so a change in those two reaches both callers. Only setTextBold reads the
// attributes already there, because the new font depends on the font of each run.
Range whole(const AttributedString& text, std::optional<Range> range) {
    return range.value_or(text.wholeRange());
}

// Replaces one attribute over a range: removed first, then set.
void replaceAttribute(AttributedString& text, const char* key, const AttributeValue& value,
                      Range range) {
    text.removeAttribute(key, range);
    text.addAttribute(key, value, range);
}

// The label font of the layout engine at its default size, for text without a font.
Font labelFont() {
    return Font::systemFontOfSize(12);
}

}  // namespace

void AttributedStringStyleModifiers::setFont(AttributedString& text, const Font& font,
                                             OptionalRange range) {
    // Only the name and the point size are carried over; the font object itself is not stored.
    setFontName(text, font.fontName(), font.pointSize(), range);
}

void AttributedStringStyleModifiers::setFontName(AttributedString& text, const std::string& name,
                                                 double size, OptionalRange range) {
    // Returning before replaceAttribute matters: the old font would otherwise be removed with
    // nothing to put in its place.
    if (name.empty() || size <= 0) {
        return;
    }
    replaceAttribute(text, kFontAttributeName, Font::fontWithName(name, size), whole(text, range));
}

void AttributedStringStyleModifiers::setFontFamily(AttributedString& text,
                                                   const std::string& family, double size,
                                                   bool bold, bool italic, OptionalRange range) {
    // Bold without italic gives the bold bit alone, both give the two bits joined, neither gives
    // 0.
    unsigned traits = (bold ? kFontBoldTrait : 0u) | (italic ? kFontItalicTrait : 0u);
    // The font is looked up before the text is touched, so a failed lookup leaves the old font in
    // place.
    if (auto font = fontWithFamily(family, size, traits)) {
        replaceAttribute(text, kFontAttributeName, *font, whole(text, range));
    }
}

void AttributedStringStyleModifiers::setTextColor(AttributedString& text, const Color& color,
                                                  OptionalRange range) {
    replaceAttribute(text, kForegroundColorAttributeName, color, whole(text, range));
}

void AttributedStringStyleModifiers::setTextIsUnderlined(AttributedString& text, bool underlined,
                                                         OptionalRange range) {
    // Turning the underline off writes style 0 instead of leaving the attribute absent. The range
    // is resolved here because setTextUnderlineStyle takes no optional one.
    setTextUnderlineStyle(text, underlined ? 1 : 0, whole(text, range));
}

void AttributedStringStyleModifiers::setTextUnderlineStyle(AttributedString& text, int style,
                                                           Range range) {
    replaceAttribute(text, kUnderlineStyleAttributeName, double(style), range);
}

void AttributedStringStyleModifiers::setTextBold(AttributedString& text, bool bold, Range range) {
    // The end is cut to the text: with length 10, a range of 8 characters from 6 covers 6 to 9. An
    // empty range, or one that starts past the end, never enters the loop.
    size_t end = std::min(range.end(), text.length());
    size_t index = range.location;
    while (index < end) {
        Range effective;
        Font font =
            text.attributeAs<Font>(kFontAttributeName, index, &effective).value_or(labelFont());
        // A run may reach beyond the range on both sides, so it is clipped: a run over 0 to 9 with
        // a range of 3 characters from 4 changes only 4 to 6.
        size_t from = std::max(effective.location, range.location);
        size_t to = std::min(effective.end(), end);
        // The bold bit is the last argument in both directions; only the value before it switches
        // between the bit and 0. A run without a font starts from labelFont() and ends with an
        // explicit font.
        if (auto changed = fontWithSymbolicTraits(font, bold ? unsigned(kFontBoldTrait) : 0u,
                                                  kFontBoldTrait)) {
            replaceAttribute(text, kFontAttributeName, *changed, {from, to - from});
        } else {
            pf::log(
                "[AttributedLabel] Warning: can't find a bold font variant for font %s. Try "
                "another font family (like Helvetica) instead.",
                fullFontName(font).c_str());
        }
        // Continues after this run. The index + 1 guarantees progress even for an empty run, so
        // the loop ends.
        index = std::max(to, index + 1);
    }
}

void AttributedStringStyleModifiers::setTextAlignment(AttributedString& text,
                                                      TextLayoutAlignment alignment,
                                                      LineBreakMode lineBreakMode,
                                                      OptionalRange range) {
    // Starts from a fresh style, so whatever else the previous paragraph style held is dropped.
    ParagraphStyle style;
    style.alignment = alignment;
    style.lineBreakMode = lineBreakMode;
    replaceAttribute(text, kParagraphStyleAttributeName, style, whole(text, range));
}
