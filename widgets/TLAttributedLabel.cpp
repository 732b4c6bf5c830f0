// The attributed label's text, inherited attributes, cached typesetting and measuring.
#include "widgets/TLAttributedLabel.h"

#include <cmath>

using namespace pf::ui;
using pf::Range;
using pf::Rect;
using pf::Size;

namespace {

// As large as layout takes; stands for "unbounded".
constexpr double kUnbounded = 1e6;

TextLayoutAlignment layoutAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Left:
            return TextLayoutAlignment::Left;
        case TextAlignment::Right:
            return TextLayoutAlignment::Right;
        case TextAlignment::Center:
            return TextLayoutAlignment::Center;
    }
    // Reached only by a value outside the three cases above.
    return TextLayoutAlignment::Natural;
}

}  // namespace

TLAttributedLabel::TLAttributedLabel(const Rect& frame) : Label(frame) {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(false);
}

// A snapshot of the label's settings at the time of the call. The text setters write it into the
// text, so a later change of font, leading or insets does not reach text that is already set.
TextAttributes TLAttributedLabel::labelAttributes() const {
    ParagraphStyle style;
    style.alignment = layoutAlignment(textAlignment());
    // A label of several lines has to wrap by words here whatever its own mode is; shownLine()
    // applies the truncation to the last shown line when drawing.
    style.lineBreakMode = numberOfLines() == 1 ? lineBreakMode() : LineBreakMode::WordWrap;
    style.lineSpacing = leading;
    // With a descender given as negative this is the line height beyond the glyphs' own extent: 20
    // - 15 + (-4) = 1.
    style.lineSpacingAdjustment = font().lineHeight() - font().ascender() + font().descender();
    style.lineHeightMultiple = lineHeightMultiple;
    // The first line uses this indent instead of headIndent, so the left inset has to be counted
    // in both.
    style.firstLineHeadIndent = textInsets.left + firstLineIndent;
    style.paragraphSpacingBefore = textInsets.top;
    style.paragraphSpacing = textInsets.bottom;
    style.headIndent = textInsets.left;
    // Negative: measured from the trailing edge, so a right inset narrows the text.
    style.tailIndent = -textInsets.right;
    return {{kFontAttributeName, font()},
            {kForegroundColorAttributeName, textColor()},
            {kParagraphStyleAttributeName, style}};
}

void TLAttributedLabel::setText(const AttributedString& text) {
    setAttributedText(text);
    // Gives the base label the plain characters as well. The call must name Label: this class's
    // own setText() for strings would come back here without end.
    Label::setText(attributedText_->string());
}

void TLAttributedLabel::setText(const std::string& text, const Configure& configure) {
    AttributedString inherited(text, labelAttributes());
    setText(configure ? configure(std::move(inherited)) : inherited);
}

// The label's attributes replace the text's own for font, colour and paragraph style, while other
// keys such as strike-outs survive. `configure` runs afterwards, so that is the place to give
// single runs another font or colour.
void TLAttributedLabel::setText(const AttributedString& text, const Configure& configure) {
    AttributedString inherited = text;
    inherited.addAttributes(labelAttributes(), inherited.wholeRange());
    setText(configure ? configure(std::move(inherited)) : inherited);
}

void TLAttributedLabel::setAttributedText(std::optional<AttributedString> text) {
    // Setting an equal text again therefore keeps the cached typesetting and costs no redraw.
    if (text == attributedText_) {
        return;
    }
    attributedText_ = std::move(text);
    ++attributedTextChanges_;
    if (attributedTextObserver_) {
        attributedTextObserver_();
    }
    setNeedsFramesetter();
    setNeedsDisplay();
}

void TLAttributedLabel::setTextColor(std::optional<Color> color) {
    if (color == textColor_) {
        return;
    }
    textColor_ = std::move(color);
    // The base label gets the resolved colour, black for none, because it does the drawing while
    // there is no attributed text.
    Label::setTextColor(textColor());
    setNeedsFramesetter();
    setNeedsDisplay();
}

void TLAttributedLabel::setHighlighted(bool highlighted) {
    Label::setHighlighted(highlighted);
    setNeedsDisplay();
}

// Only marks the typesetting as stale. The old framesetter stays until framesetter() is next
// called, so several changes in a row cost one rebuild.
void TLAttributedLabel::setNeedsFramesetter() {
    renderedAttributedText_.reset();
    needsFramesetter_ = true;
}

const AttributedString& TLAttributedLabel::renderedAttributedText() {
    if (!renderedAttributedText_) {
        AttributedString rendered = attributedText_.value_or(AttributedString());
        // The ranges are gathered first and changed afterwards, so that the attributes are not
        // altered while they are being enumerated.
        std::vector<Range> fromContext;
        rendered.enumerateAttributes(
            rendered.wholeRange(), [&](const TextAttributes& attributes, Range range) {
                if (attributeIsTrue(attributes, kForegroundColorFromContextAttributeName)) {
                    fromContext.push_back(range);
                }
            });
        for (Range range : fromContext) {
            rendered.addAttribute(kForegroundColorAttributeName, textColor(), range);
            rendered.removeAttribute(kForegroundColorFromContextAttributeName, range);
        }
        renderedAttributedText_ = std::move(rendered);
    }
    return *renderedAttributedText_;
}

std::shared_ptr<TextFramesetter> TLAttributedLabel::framesetter() {
    if (needsFramesetter_) {
        std::lock_guard lock(framesetterLock_);
        framesetter_ = std::make_shared<TextFramesetter>(renderedAttributedText());
        // The highlighted copy is derived from the framesetter just replaced, so it has to go with
        // it.
        highlightFramesetter_.reset();
        ++framesetterBuilds_;
        needsFramesetter_ = false;
    }
    return framesetter_;
}

std::shared_ptr<TextFramesetter> TLAttributedLabel::highlightFramesetter() {
    // Must come before the check below, as it drops a highlighted copy made from older text. The
    // highlight colour is dereferenced unchecked, so the caller makes sure that one is set.
    auto base = framesetter();
    if (!highlightFramesetter_) {
        AttributedString highlighted = base->attributedString();
        highlighted.addAttribute(kForegroundColorAttributeName, *highlightedTextColor(),
                                 highlighted.wholeRange());
        highlightFramesetter_ = std::make_shared<TextFramesetter>(std::move(highlighted));
    }
    return highlightFramesetter_;
}

Rect TLAttributedLabel::textRect(const TextFramesetter& framesetter, const Rect& bounds) const {
    Size size = framesetter.suggestFrameSize({0, 0}, {bounds.width, bounds.height});
    double height = std::ceil(size.height);
    // Text that fills or exceeds the height takes the whole bounds and so starts at the top,
    // whatever the vertical alignment.
    if (height >= bounds.height) {
        return bounds;
    }
    double gap = bounds.height - height;
    double offset = 0;
    if (verticalAlignment == kVerticalAlignmentCenter) {
        offset = std::floor(gap / 2);
    } else if (verticalAlignment == kVerticalAlignmentBottom) {
        offset = gap;
    } else if (verticalAlignment == kVerticalAlignmentTop) {
        gap = 0;
    }
    // Text 30 high centred in a height of 100 has a gap of 70 and an offset of 35: the box starts
    // 35 down and is 65 high, reaching the bottom edge. Top alignment gives back the full bounds.
    return {bounds.x, bounds.y + offset, bounds.width, bounds.height - gap + offset};
}

Rect TLAttributedLabel::textRectForBounds(const Rect& bounds, int) {
    if (!attributedText_) {
        return Label::textRectForBounds(bounds);
    }
    return textRect(*framesetter(), bounds);
}

Size TLAttributedLabel::sizeThatFits(Size size) const {
    if (!attributedText_) {
        return Label::sizeThatFits(size);
    }
    // The cast is needed because the framesetter is built lazily, even for a measurement.
    auto framesetter = const_cast<TLAttributedLabel*>(this)->framesetter();
    Range range = framesetter->attributedString().wholeRange();
    // One line is measured at its natural width, whatever width was passed in; shrunkFramesetter()
    // relies on this.
    double width = numberOfLines() == 1 ? kUnbounded : size.width;
    if (numberOfLines() > 1) {
        auto frame = framesetter->createFrame(range, {0, 0, size.width, kUnbounded});
        const auto& lines = frame->lines();
        if (!lines.empty()) {
            // With a limit of 3 and 5 laid out lines, `last` is 2 and the measured range ends with
            // the third line. With fewer lines than the limit, the last existing one is taken.
            size_t last = std::min(size_t(numberOfLines()), lines.size()) - 1;
            range = {0, lines[last]->stringRange().end()};
        }
    }
    if (range.length == 0) {
        return {0, 0};
    }
    Size suggested = framesetter->suggestFrameSize(range, {width, kUnbounded});
    // Rounded up so that the size is not smaller than the text measured.
    return {std::ceil(suggested.width), std::ceil(suggested.height)};
}
