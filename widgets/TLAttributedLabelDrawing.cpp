// The attributed label's drawing: shrinking to fit, shadow and highlight, truncation of the
// last shown line, run backgrounds and strike-outs.
#include <algorithm>
#include <cmath>

#include "platform/ui/BezierPath.h"
#include "platform/ui/FontTraits.h"
#include "platform/ui/GraphicsContext.h"
#include "widgets/TLAttributedLabel.h"

using namespace pf::ui;
using pf::Point;
using pf::Range;
using pf::Rect;
using pf::Size;

namespace {

// pi / e: how much longer wrapped text runs than the same text on one line.
constexpr double kWrappedTextFactor = 1.1557273497909217;
const char16_t kEllipsis[] = u"\u2026";

// Tells shownLine() whether the label's mode calls for an ellipsis; in the other modes the last
// line stays as it was typeset.
bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
           mode == LineBreakMode::MiddleTruncation;
}

// Blanks and line ends that shownLine() strips, so that the ellipsis follows the last visible
// letter directly.
bool isTrailingBlank(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == u' ' ||
           c == u'\t';
}

// The box of a run, as the background and strike-out drawing use it.
Rect runBox(const Rect& rect, Point origin, const TextLine& line, const TextRun& run) {
    // A run's typographic width can include trailing spaces, so it is held to the width the line
    // really draws. Vertically the box goes from ascent to descent around the baseline: a baseline
    // at 20 with ascent 15 and descent 4 gives a top of 5 and a height of 19.
    double width = std::min(run.typographicWidth, line.imageBounds().width);
    return {rect.x + origin.x + run.offset, rect.y + origin.y - run.ascent, width,
            run.ascent + run.descent};
}

}  // namespace

// The whole bounds are passed on rather than the rectangle asked for, since wrapping and vertical
// alignment depend on them.
void TLAttributedLabel::drawRect(const Rect&) {
    drawTextInRect(bounds());
}

// Returns the very framesetter it was given when nothing has to shrink, and drawTextInRect()
// compares the pointers to tell. A shrunk one is not cached but made again for each drawing.
std::shared_ptr<TextFramesetter> TLAttributedLabel::shrunkFramesetter(
    const std::shared_ptr<TextFramesetter>& framesetter) {
    if (!adjustsFontSizeToFitWidth || numberOfLines() < 1) {
        return framesetter;
    }
    double width = sizeThatFits({0, 0}).width;
    if (numberOfLines() > 1 && lineBreakMode() == LineBreakMode::WordWrap) {
        // Wrapped lines leave unused space at their ends, so a width of 360 counts as about 416.
        // With two lines of 200 the room is 400, and the text shrinks although 360 alone would
        // have fitted.
        width *= kWrappedTextFactor;
    }
    double room = frame().width * numberOfLines();
    // The test for zero also keeps the division below valid for empty text.
    if (width <= room || width <= 0) {
        return framesetter;
    }
    // Drawn from a shrunk copy; the label's own text and typesetting stay as they are.
    double factor = room / width;
    AttributedString shrunk = framesetter->attributedString();
    // Fonts are collected first and replaced afterwards, so the text does not change during the
    // enumeration.
    std::vector<std::pair<Font, Range>> fonts;
    shrunk.enumerateAttributes(
        shrunk.wholeRange(), [&](const TextAttributes& attributes, Range range) {
            if (auto font = attributeAs<Font>(attributes, kFontAttributeName)) {
                fonts.emplace_back(*font, range);
            }
        });
    for (const auto& [font, range] : fonts) {
        // Each run is scaled from its own size, so larger runs stay larger until rounding or the
        // minimum levels them. At a factor of 400 / 416, a 17 point font becomes 16.
        double size = std::max(std::floor(font.pointSize() * factor), minimumFontSize);
        shrunk.addAttribute(kFontAttributeName, font.fontWithSize(size), range);
    }
    return std::make_shared<TextFramesetter>(std::move(shrunk));
}

// Picks the typesetting (shrunk, highlighted or plain), lays it out in the aligned box, chooses
// the lines to show and then draws them inside a clip. Without an attributed text the base label
// draws instead.
void TLAttributedLabel::drawTextInRect(const Rect& rect) {
    GraphicsContext* context = currentContext();
    if (!attributedText_) {
        Label::drawRect(rect);
        return;
    }
    if (!context) {
        return;
    }
    auto setter = shrunkFramesetter(framesetter());
    if (highlightedTextColor() && isHighlighted()) {
        // The highlighted copy carries the unshrunk fonts, so it may stand in only for the label's
        // own framesetter; a shrunk one is kept as it is.
        setter = setter == framesetter_ ? highlightFramesetter() : setter;
    }
    // Measured with the framesetter chosen above, so that shrunk text is aligned by its reduced
    // height.
    const Rect box = textRect(*setter, rect);
    const Range range = setter->attributedString().wholeRange();
    auto frame = setter->createFrame(range, box);
    std::vector<std::shared_ptr<TextLine>> lines;
    // Letters of a fallback face that declares a taller line than the font stand on the font's
    // lines and may reach past the label's top or bottom: they are drawn whole.
    double top = rect.y, bottom = rect.maxY();
    const size_t count = shownLineCount(*frame);
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(shownLine(*frame, i, count, setter->attributedString(), range));
        const double baseline = box.y + frame->lineOrigins()[i].y;
        // With rect.y at 0, a baseline at 14 and a drawn ascent of 17, the top moves to -3 and the
        // clip opens by that much.
        top = std::min(top, baseline - lines.back()->drawnAscent());
        bottom = std::max(bottom, baseline + lines.back()->drawnDescent());
    }
    // Keeps the clip and the shadow set below from affecting whatever is drawn next in this
    // context.
    context->saveGState();
    // Lines that do not fit and shrunk text stay inside the label's width.
    context->clipToRect({rect.x, top, rect.width, bottom - top});
    if (shadowColor() && !isHighlighted()) {
        context->setShadow(shadowOffset(), shadowRadius, *shadowColor());
    }
    drawFrame(*frame, lines);
    context->restoreGState();
}

void TLAttributedLabel::drawFrame(const TextFrame& frame,
                                  const std::vector<std::shared_ptr<TextLine>>& lines) {
    // The order is the stacking: backgrounds under the letters, strike-outs over them. A current
    // context is required, which drawTextInRect() has checked.
    drawBackgrounds(frame);
    const Rect& rect = frame.rect();
    for (size_t i = 0; i < lines.size(); ++i) {
        // A truncated line keeps the index of the line it replaces and so stands on the same
        // baseline.
        pf::Point origin = frame.lineOrigins()[i];
        lines[i]->draw(*currentContext(), {rect.x + origin.x, rect.y + origin.y});
    }
    drawStrikeOuts(frame, lines.size());
}

std::shared_ptr<TextLine> TLAttributedLabel::shownLine(const TextFrame& frame, size_t index,
                                                       size_t count, const AttributedString& source,
                                                       Range range) const {
    const auto& line = frame.lines()[index];
    Range own = line->stringRange();
    bool last = index + 1 == count;
    // A line is replaced only if it is the last one shown, the mode truncates and text remains
    // after it. Leaving early for an empty range also keeps `own.end() - 1` below from wrapping
    // around.
    if (!last || !truncates(lineBreakMode()) || own == Range{0, 0} || own.end() >= range.end()) {
        return line;
    }
    // With several lines the text left out follows the last one, so the ellipsis goes to the end
    // even if the mode says head or middle.
    LineBreakMode mode = count == 1 ? lineBreakMode() : LineBreakMode::TailTruncation;
    TruncationType type = mode == LineBreakMode::HeadTruncation     ? TruncationType::Start
                          : mode == LineBreakMode::MiddleTruncation ? TruncationType::Middle
                                                                    : TruncationType::End;
    // The ellipsis takes its look from a character near the cut. For a line of 20 characters
    // starting at 10 that is index 10 at the start, 29 at the end and 20 in the middle.
    size_t at = type == TruncationType::Start ? own.location
                : type == TruncationType::End ? own.end() - 1
                                              : own.location + own.length / 2;
    auto token = TextLine::create(AttributedString(kEllipsis, source.attributesAtIndex(at)));
    AttributedString text = source.attributedSubstring(own);
    size_t keep = text.length();
    while (keep > 0 && isTrailingBlank(text.utf16()[keep - 1])) {
        --keep;
    }
    text.deleteCharacters({keep, text.length() - keep});
    // Appended before truncating, so that a short last line that fits the width still shows that
    // text was left out.
    text.append(token->attributedString());
    auto truncated = TextLine::create(text)->truncatedLine(frame.rect().width, type, *token);
    // If no truncated line can be made, the ellipsis alone stands for the line.
    return truncated ? truncated : token;
}

// Chooses lines as drawTextInRect() does, but needs no graphics context and works from
// framesetter() without shrinking.
std::vector<std::shared_ptr<TextLine>> TLAttributedLabel::shownLines() {
    std::vector<std::shared_ptr<TextLine>> lines;
    if (!attributedText_) {
        return lines;
    }
    auto setter = framesetter();
    Range range = setter->attributedString().wholeRange();
    auto frame = setter->createFrame(range, textRect(*setter, bounds()));
    size_t count = shownLineCount(*frame);
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(shownLine(*frame, i, count, setter->attributedString(), range));
    }
    return lines;
}

// A limit of 0 or less means no limit; otherwise the smaller of the limit and the laid out lines
// counts.
size_t TLAttributedLabel::shownLineCount(const TextFrame& frame) const {
    size_t count = frame.lines().size();
    if (numberOfLines() > 0 && size_t(numberOfLines()) < count) {
        count = size_t(numberOfLines());
    }
    return count;
}

void TLAttributedLabel::drawBackgrounds(const TextFrame& frame) {
    GraphicsContext& context = *currentContext();
    for (size_t i = 0; i < frame.lines().size(); ++i) {
        const TextLine& line = *frame.lines()[i];
        for (const TextRun& run : line.runs()) {
            auto fill = attributeAs<Color>(run.attributes, kTLBackgroundFillColorAttributeName);
            auto stroke = attributeAs<Color>(run.attributes, kTLBackgroundStrokeColorAttributeName);
            if (!fill && !stroke) {
                continue;
            }
            double lineWidth =
                attributeAs<double>(run.attributes, kTLBackgroundLineWidthAttributeName)
                    .value_or(0);
            double radius =
                attributeAs<double>(run.attributes, kTLBackgroundCornerRadiusAttributeName)
                    .value_or(0);
            Rect box = runBox(frame.rect(), frame.lineOrigins()[i], line, run);
            // The box grows by 1 at the sides and 3 above and below, then shrinks by the line
            // width on each side to make room for the stroke. A run of 50 by 19 with a line width
            // of 1 gives 50 by 23.
            box = {box.x - 1 + lineWidth, box.y - 3 + lineWidth, box.width + 2 - 2 * lineWidth,
                   box.height + 6 - 2 * lineWidth};
            BezierPath path = BezierPath::roundedRect(box, radius);
            context.saveGState();
            context.setLineJoin(LineJoin::Round);
            context.setLineWidth(lineWidth);
            if (fill) {
                context.setFillColor(*fill);
                context.beginPath();
                context.addPath(path);
                context.fillPath();
            }
            // Stroked after the fill, so that the fill does not cover the inner half of the
            // outline.
            if (stroke) {
                context.setStrokeColor(*stroke);
                context.beginPath();
                context.addPath(path);
                context.strokePath();
            }
            context.restoreGState();
        }
    }
}

void TLAttributedLabel::drawStrikeOuts(const TextFrame& frame, size_t lineCount) {
    GraphicsContext& context = *currentContext();
    for (size_t i = 0; i < lineCount; ++i) {
        const TextLine& line = *frame.lines()[i];
        for (const TextRun& run : line.runs()) {
            if (!attributeIsTrue(run.attributes, kTLStrikeOutAttributeName)) {
                continue;
            }
            Rect box = runBox(frame.rect(), frame.lineOrigins()[i], line, run);
            double superscript =
                attributeAs<double>(run.attributes, kSuperscriptAttributeName).value_or(0);
            // runBox() measures from the line's baseline, so the box is moved to follow a raised
            // or lowered run. With an ascent of 10, a superscript moves it up by 4.7 and a
            // subscript down by 2.5.
            if (superscript == 1) {
                box.y -= 0.47 * run.ascent;
            } else if (superscript == -1) {
                box.y += 0.25 * run.ascent;
            }
            // Half the box's height, rounded to a whole coordinate: a top of 5 and a height of 19
            // give 14.5, drawn at 15.
            double y = std::round(box.y + box.height / 2);
            context.saveGState();
            // Read from the laid out run, so in highlighted text the line takes the highlight
            // colour too.
            context.setStrokeColor(attributeAs<Color>(run.attributes, kForegroundColorAttributeName)
                                       .value_or(Color::black()));
            // Taken from the label's font rather than the run's, so strike-outs are equally thick
            // across runs of different sizes.
            context.setLineWidth(underlineThickness(font()));
            context.beginPath();
            context.moveTo(box.x, y);
            context.addLineTo(box.x + box.width, y);
            context.strokePath();
            context.restoreGState();
        }
    }
}
