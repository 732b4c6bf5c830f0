// Label measuring and drawing.
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Only text is drawn, so the label is not opaque and what lies behind it has to be drawn too.
Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}
void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}
void Label::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    setNeedsDisplay();
}

Size Label::textSize(double width) const {
    if (text_.empty()) {
        return {0, 0};
    }
    if (numberOfLines_ == 1) {
        Size one = sizeWithFont(text_, font_);
        // The width is capped at what is offered, but the height is a full line rounded up: a line
        // height of 20.3 gives 21.
        return {std::min(one.width, width), std::ceil(font_.lineHeight())};
    }
    return sizeWithFont(text_, font_, {width, maxTextHeight()}, lineBreakMode_);
}

double Label::maxTextHeight() const {
    // Zero or fewer lines means no limit; 1e9 is simply taller than any real text.
    return numberOfLines_ > 0 ? heightOfLines(font_, numberOfLines_) : 1e9;
}

std::vector<std::string> Label::displayedLines() const {
    if (text_.empty())
        return {};
    // The whole text, even when it is too wide: cutting a single line is left to drawText() and
    // its mode.
    if (numberOfLines_ == 1)
        return {text_};
    Rect b = bounds();
    // Both limits apply: lines must fit the bounds' height and stay within the line count.
    return linesOfText(text_, font_, {b.width, std::min(b.height, maxTextHeight())}, lineBreakMode_,
                       numberOfLines_);
}

Rect Label::textRectForBounds(const Rect& b) const {
    Size size = textSize(b.width);
    double height = std::min(size.height, b.height);
    // Text 21 high in bounds 44 high starts floor(23 / 2) = 11 down. Taller text is cut to the
    // bounds and starts at their top. The full width is kept so that drawText() has room to align
    // in.
    return {b.x, b.y + std::floor((b.height - height) / 2), b.width, height};
}

Size Label::sizeThatFits(Size size) const {
    // A width of zero or less counts as unlimited; the offered height is not used.
    return textSize(size.width > 0 ? size.width : 1e6);
}

void Label::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context || text_.empty()) {
        return;
    }
    Rect box = textRectForBounds(bounds());
    std::string shown = text_;
    // A single line has no next line to wrap to, so word wrap is drawn as clipping.
    LineBreakMode mode = numberOfLines_ == 1 && lineBreakMode_ == LineBreakMode::WordWrap
                             ? LineBreakMode::Clip
                             : lineBreakMode_;
    if (numberOfLines_ != 1) {
        // The lines as they fit, the last one already cut: drawn as they are.
        auto lines = displayedLines();
        shown.clear();
        for (size_t i = 0; i < lines.size(); ++i)
            shown += (i ? "\n" : "") + lines[i];
        // displayedLines() has already broken and truncated the text, so applying the label's own
        // mode again could cut it a second time.
        mode = LineBreakMode::Clip;
    }
    if (shadowColor_) {
        context->setFillColor(*shadowColor_);
        // Drawn before the text so that the text covers it; the default offset {0, -1} puts it one
        // unit higher.
        Rect shadow{box.x + shadowOffset_.width, box.y + shadowOffset_.height, box.width,
                    box.height};
        context->drawText(shown, shadow, font_, alignment_, mode);
    }
    context->setFillColor(highlighted_ && highlightedTextColor_ ? *highlightedTextColor_
                                                                : textColor_);
    context->drawText(shown, box, font_, alignment_, mode);
}

}  // namespace pf::ui
