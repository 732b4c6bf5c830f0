// Label measuring and drawing.
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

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
        return {std::min(one.width, width), std::ceil(font_.lineHeight())};
    }
    double maxHeight = numberOfLines_ > 0 ? numberOfLines_ * font_.lineHeight() : 1e9;
    LineBreakMode wrap =
        lineBreakMode_ == LineBreakMode::CharacterWrap ? lineBreakMode_ : LineBreakMode::WordWrap;
    return sizeWithFont(text_, font_, {width, maxHeight}, wrap);
}

Rect Label::textRectForBounds(const Rect& b) const {
    Size size = textSize(b.width);
    double height = std::min(size.height, b.height);
    return {b.x, b.y + std::floor((b.height - height) / 2), b.width, height};
}

Size Label::sizeThatFits(Size size) const {
    return textSize(size.width > 0 ? size.width : 1e6);
}

void Label::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context || text_.empty()) {
        return;
    }
    Rect box = textRectForBounds(bounds());
    LineBreakMode mode = numberOfLines_ == 1 && lineBreakMode_ == LineBreakMode::WordWrap
                             ? LineBreakMode::Clip
                             : lineBreakMode_;
    if (numberOfLines_ != 1 && (mode != LineBreakMode::CharacterWrap)) {
        mode = LineBreakMode::WordWrap;
    }
    if (shadowColor_) {
        context->setFillColor(*shadowColor_);
        Rect shadow{box.x + shadowOffset_.width, box.y + shadowOffset_.height, box.width,
                    box.height};
        context->drawText(text_, shadow, font_, alignment_, mode);
    }
    context->setFillColor(highlighted_ && highlightedTextColor_ ? *highlightedTextColor_
                                                                : textColor_);
    context->drawText(text_, box, font_, alignment_, mode);
}

}  // namespace pf::ui
