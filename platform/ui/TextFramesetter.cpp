// Typesetting paragraphs into lines, frames of the lines that fit, and suggested sizes.
#include "platform/ui/TextFramesetter.h"

#include <QTextLine>

#include <algorithm>
#include <cmath>

#include "platform/ui/TextLayoutQt.h"

namespace pf::ui {

namespace {

// Qt keeps positions in 26.6 fixed point: larger extents would overflow.
constexpr double kMaxExtent = 1e6;
// Lets a line through when rounding puts its bottom a hair too low: with a height of 40, a bottom
// of 40.005 still fits.
constexpr double kFitSlack = 0.01;
constexpr size_t kCachedTypesets = 4;

bool endsParagraph(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x85;
}

// Ascent plus descent, as the interface's fonts measure a line (see lineMetrics); a font's own
// line gap is left to the paragraph's spacing.
double lineHeight(const ParagraphStyle& style, const LineMetrics& line) {
    // The limits apply in order, and zero turns off the multiple or the maximum. Ascent 10 and
    // descent 4 with a multiple of 1.5 give 21; a maximum of 20 cuts that to 20.
    double height = line.ascent + line.descent;
    if (style.lineHeightMultiple > 0) {
        height *= style.lineHeightMultiple;
    }
    if (style.maximumLineHeight > 0) {
        height = std::min(height, style.maximumLineHeight);
    }
    // Applied last, so the minimum wins over a smaller maximum.
    return std::max(height, style.minimumLineHeight);
}

// A paragraph that does not wrap and is too long for its width ends in "…", carrying the
// attributes of the character it stands for.
std::shared_ptr<TextLine> truncated(const AttributedString& text, const TextLine& line,
                                    LineBreakMode mode, double width) {
    Range range = line.stringRange();
    // An empty line has no character to take attributes from, and end() - 1 would fall before its
    // start.
    if (range.length == 0) {
        return nullptr;
    }
    TruncationType type = mode == LineBreakMode::HeadTruncation     ? TruncationType::Start
                          : mode == LineBreakMode::MiddleTruncation ? TruncationType::Middle
                                                                    : TruncationType::End;
    // For a line covering 10 up to 15, the token takes its attributes from 10 at the start, 14 at
    // the end or 12 in the middle.
    size_t at = type == TruncationType::Start ? range.location
                : type == TruncationType::End ? range.end() - 1
                                              : range.location + range.length / 2;
    auto token = TextLine::create(AttributedString(u"\u2026", text.attributesAtIndex(at)));
    return line.truncatedLine(width, type, *token);
}

// With indent 10, room 200 and width 150, centring gives 35 and right alignment 60; every other
// alignment starts at the indent.
double alignedX(TextLayoutAlignment alignment, double indent, double room, double width) {
    switch (alignment) {
        case TextLayoutAlignment::Center:
            return indent + (room - width) / 2;
        case TextLayoutAlignment::Right:
            return indent + room - width;
        default:
            return indent;
    }
}

}  // namespace

Range TextFrame::visibleStringRange() const {
    if (lines_.empty()) {
        // When no line fitted, the range is empty but still placed where the frame's text starts.
        return {range_.location, 0};
    }
    size_t start = lines_.front()->stringRange().location;
    return {start, lines_.back()->stringRange().end() - start};
}

void TextFrame::draw(GraphicsContext& context) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        lines_[i]->draw(context, {rect_.x + origins_[i].x, rect_.y + origins_[i].y});
    }
}

TextFramesetter::TextFramesetter(AttributedString text) : text_(std::move(text)) {}

int TextFramesetter::typesetCount() const {
    std::lock_guard lock(mutex_);
    return typesetCount_;
}

// Clamps to the text and reads a zero length as "to the end". In a text of 10 units, {4, 0}
// becomes {4, 6}, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
Range TextFramesetter::resolve(Range range) const {
    size_t start = std::min(range.location, text_.length());
    size_t end = range.length == 0 ? text_.length() : std::min(range.end(), text_.length());
    return {start, end - start};
}

// Appends the paragraph's lines to `out` and moves `y` past them and the spacing around them. The
// style at the first character governs the whole paragraph.
void TextFramesetter::typesetParagraph(Range paragraph, double width, double& y,
                                       std::vector<PlacedLine>& out) const {
    auto style = text_.attributeAs<ParagraphStyle>(kParagraphStyleAttributeName, paragraph.location)
                     .value_or(ParagraphStyle{});
    LineBreakMode mode = style.lineBreakMode;
    bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    bool truncates = mode == LineBreakMode::HeadTruncation ||
                     mode == LineBreakMode::TailTruncation ||
                     mode == LineBreakMode::MiddleTruncation;
    auto block = makeTextBlock(text_, paragraph, style, wraps);
    std::vector<std::pair<double, double>> boxes;  // indent and room of each line
    block->layout.beginLayout();
    for (QTextLine line = block->layout.createLine(); line.isValid();
         line = block->layout.createLine()) {
        // A positive tail indent is measured from the left edge, any other from the right. At
        // width 300 and indent 20, a tail of 250 leaves room for 230, and a tail of -30 leaves
        // 250.
        double indent = boxes.empty() ? style.firstLineHeadIndent : style.headIndent;
        double room =
            style.tailIndent > 0 ? style.tailIndent - indent : width + style.tailIndent - indent;
        // Indents that together exceed the width would make the room negative; it stays at least
        // 1.
        room = std::clamp(room, 1.0, kMaxExtent);
        line.setLineWidth(room);
        line.setPosition({indent, 0});
        boxes.emplace_back(indent, room);
    }
    block->layout.endLayout();
    y += style.paragraphSpacingBefore;
    int count = block->layout.lineCount();
    for (int i = 0; i < count; ++i) {
        QTextLine q = block->layout.lineAt(i);
        auto line =
            std::make_shared<TextLine>(block, i, block->sourceRange(q.textStart(), q.textLength()));
        const LineMetrics metrics = lineMetrics(*block, q);
        double height = lineHeight(style, metrics);
        // The origin is on the baseline, and extra line height goes above the text: from y = 0, a
        // height of 20 and a descent of 4 put it at 16.
        Point origin{q.naturalTextRect().x(), y + height - metrics.descent};
        auto [indent, room] = boxes[size_t(i)];
        // Trailing spaces do not count, so a line that overflows only by them is left whole.
        if (truncates && line->typographicWidth() - line->trailingWhitespaceWidth() > room) {
            if (auto cut = truncated(text_, *line, mode, room)) {
                line = cut;
                // The position from Qt was for the full line; the shortened one has another width
                // and must be aligned afresh.
                origin.x = alignedX(style.alignment, indent, room, line->typographicWidth());
            }
        }
        // The bottom leaves out the spacing that follows, so a last line is not rejected for space
        // that only a next line would need.
        out.push_back({line, origin, indent, y + height});
        y += height;
        if (i + 1 < count) {
            y += style.lineSpacing + style.lineSpacingAdjustment;
        }
    }
    y += style.paragraphSpacing;
}

// Returns the lines for a resolved range and width, from the cache when both match exactly. Height
// is not part of the key, so measuring and then framing at the same width typesets once. The lock
// is held throughout, which also protects the cache and the count.
std::shared_ptr<const TextFramesetter::Typeset> TextFramesetter::typeset(Range range,
                                                                         double width) const {
    width = std::min(width, kMaxExtent);
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < cache_.size(); ++i) {
        if (cache_[i]->range == range && cache_[i]->width == width) {
            // Copied before the erase, then put at the back, so the front entry is the one least
            // recently used.
            auto hit = cache_[i];
            cache_.erase(cache_.begin() + long(i));
            cache_.push_back(hit);
            return hit;
        }
    }
    auto result = std::make_shared<Typeset>();
    result->range = range;
    result->width = width;
    double y = 0;
    const std::u16string& chars = text_.utf16();
    size_t start = range.location;
    while (start < range.end()) {
        size_t end = start;
        while (end < range.end() && !endsParagraph(chars[end])) {
            ++end;
        }
        if (end < range.end()) {
            // The break belongs to the paragraph it ends, and a CR LF pair counts as one: "a\r\nb"
            // splits into {0, 3} and {3, 1}. A pair cut by the end of the range is not read past
            // it.
            end += chars[end] == u'\r' && end + 1 < range.end() && chars[end + 1] == u'\n' ? 2 : 1;
        }
        typesetParagraph({start, end - start}, width, y, result->lines);
        start = end;
    }
    ++typesetCount_;
    if (cache_.size() == kCachedTypesets) {
        // A caller still using the dropped typeset keeps it alive through its own pointer.
        cache_.erase(cache_.begin());
    }
    cache_.push_back(result);
    return result;
}

Size TextFramesetter::suggestFrameSize(Range range, Size constraints, Range* fitRange) const {
    range = resolve(range);
    auto set = typeset(range, constraints.width);
    double width = 0, height = 0;
    size_t fitEnd = range.location;
    for (const PlacedLine& placed : set->lines) {
        // Stops at the first line that does not fit, even if a later one would end higher. If that
        // is the first line, the height is 0 and the fitted range is empty.
        if (placed.bottom > constraints.height + kFitSlack) {
            break;
        }
        const TextLine& line = *placed.line;
        width = std::max(width,
                         placed.indent + line.typographicWidth() - line.trailingWhitespaceWidth());
        height = placed.bottom;
        fitEnd = line.stringRange().end();
    }
    if (fitRange) {
        *fitRange = {range.location, fitEnd - range.location};
    }
    return {std::min(width, constraints.width), height};
}

// Uses the same fit test as suggestFrameSize(), so the same range, width and height give the same
// lines. They are shared with the cache, not copied.
std::shared_ptr<TextFrame> TextFramesetter::createFrame(Range range, const Rect& rect) const {
    range = resolve(range);
    auto set = typeset(range, rect.width);
    auto frame = std::make_shared<TextFrame>();
    frame->rect_ = rect;
    frame->range_ = range;
    for (const PlacedLine& placed : set->lines) {
        if (placed.bottom > rect.height + kFitSlack) {
            break;
        }
        // Both lists grow together, since draw() pairs them by index.
        frame->lines_.push_back(placed.line);
        frame->origins_.push_back(placed.origin);
    }
    return frame;
}

}  // namespace pf::ui
