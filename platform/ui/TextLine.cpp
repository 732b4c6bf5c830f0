// Lines of text over Qt's text lines.
#include "platform/ui/TextLine.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayoutQt.h"

namespace pf::ui {

namespace {

// Each call looks the line up again in the block's Qt layout by lineIndex_, so a TextLine stores
// no geometry of its own. Callers see x measured from the left of the line's natural text
// rectangle and y from its baseline, while Qt answers in layout coordinates; the methods convert
// between the two. truncatedLine() measures its cuts on the existing layout, joins the kept pieces
// with the token and passes the new string to create(), which lays it out afresh. A line the
// layout does not have gives zeros, empty results or the line's first index.
constexpr double kLineFitSlack = 0.01;

// A no-break space is not in this list, so trimmed() leaves it in place.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 ||
           c == 0x200B || c == 0x85;
}

// Trims blanks from either end of a range of `text`.
Range trimmed(const std::u16string& text, Range range, bool atEnd) {
    // The length is tested first, so an empty range never indexes the text; a range of blanks
    // alone shrinks to length 0.
    while (range.length > 0 &&
           isBlank(text[atEnd ? range.location + range.length - 1 : range.location])) {
        // Trimming at the front moves the start as the length drops, which keeps the end fixed:
        // {4, 3} with one leading blank becomes {5, 2}.
        if (!atEnd) {
            ++range.location;
        }
        --range.length;
    }
    return range;
}

}  // namespace

// The line shares ownership of the block, so the layout outlives whoever made it for as long as
// one of its lines is held.
TextLine::TextLine(std::shared_ptr<TextBlock> block, int lineIndex, Range range)
    : block_(std::move(block)), lineIndex_(lineIndex), range_(range) {}

std::shared_ptr<TextLine> TextLine::create(const AttributedString& text) {
    ParagraphStyle style;
    // Left alignment matters because the line is made a million points wide: centred or
    // right-aligned text would land far from x 0.
    style.alignment = TextLayoutAlignment::Left;
    auto block = makeTextBlock(text, text.wholeRange(), style, false);
    block->layout.beginLayout();
    QTextLine line = block->layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition({0, 0});
    }
    block->layout.endLayout();
    return std::make_shared<TextLine>(block, 0, text.wholeRange());
}

// The reference points into the shared block and is good only while something holds that block.
const AttributedString& TextLine::attributedString() const {
    return block_->text;
}

double TextLine::ascent() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? lineMetrics(*block_, line).ascent : 0;
}
double TextLine::descent() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? lineMetrics(*block_, line).descent : 0;
}
// Straight from Qt, whose line ascent takes in fallback faces; ascent() goes through lineMetrics()
// instead.
double TextLine::drawnAscent() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? line.ascent() : 0;
}
double TextLine::drawnDescent() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? line.descent() : 0;
}
double TextLine::leading() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? line.leading() : 0;
}
double TextLine::typographicWidth() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? line.horizontalAdvance() : 0;
}
double TextLine::trailingWhitespaceWidth() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    // With an advance of 52 and a natural width of 48 the trailing blanks take 4; the maximum
    // keeps a rounding difference from going below zero.
    return line.isValid() ? std::max(0.0, line.horizontalAdvance() - line.naturalTextWidth()) : 0;
}

double TextLine::alignmentOffset() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    return line.isValid() ? line.naturalTextRect().x() - line.x() : 0;
}

Rect TextLine::imageBounds() const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (!line.isValid()) {
        return {};
    }
    // Uniting with a null rectangle gives the other one, so the first run sets the box.
    QRectF bounds;
    for (const QGlyphRun& run : line.glyphRuns()) {
        bounds = bounds.united(run.boundingRect());
    }
    // Moves the baseline to y 0: with the line at 0 and an ascent of 12, ink starting at 3 ends up
    // at -9.
    bounds.translate(-line.naturalTextRect().x(), -(line.y() + line.ascent()));
    return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

std::vector<TextRun> TextLine::runs() const {
    std::vector<TextRun> result;
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (!line.isValid()) {
        return result;
    }
    double start = line.naturalTextRect().x();
    Range own{size_t(line.textStart()), size_t(line.textLength())};
    block_->text.enumerateAttributes(own, [&](const TextAttributes& attributes, Range part) {
        // In right-to-left text the end of a part lies left of its start, hence the minimum for
        // the offset and the absolute value for the width.
        double a = line.cursorToX(int(part.location));
        double b = line.cursorToX(int(part.end()));
        Font font = fontOfAttributes(attributes);
        result.push_back({{block_->location + part.location, part.length},
                          attributes,
                          std::min(a, b) - start,
                          std::fabs(b - a),
                          font.ascender(),
                          -font.descender()});
    });
    return result;
}

double TextLine::offsetForStringIndex(size_t index) const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (!line.isValid()) {
        return 0;
    }
    return line.cursorToX(block_->qtPosition(index)) - line.naturalTextRect().x();
}

// Only x counts here; the natural left edge that offsetForStringIndex() takes off is added back
// before Qt is asked.
size_t TextLine::stringIndexForPosition(Point position) const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (!line.isValid()) {
        return range_.location;
    }
    return block_->sourceIndex(line.xToCursor(position.x + line.naturalTextRect().x()));
}

void TextLine::draw(GraphicsContext& context, Point origin) const {
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (!line.isValid()) {
        return;
    }
    // Qt adds the line's own position and ascent to the point it is given. For a baseline at 100,
    // a line at y 20 and an ascent of 12, it must get 68.
    QPointF at(origin.x - line.naturalTextRect().x(), origin.y - line.y() - line.ascent());
    context.drawWithPainter([&](QPainter& painter) { line.draw(&painter, at); });
}

std::shared_ptr<TextLine> TextLine::truncatedLine(double width, TruncationType type,
                                                  const TextLine& token) const {
    // Trailing blanks do not count against the width, and the slack lets text of 100.005 pass for
    // 100. The copy returned shares this line's block.
    if (typographicWidth() - trailingWhitespaceWidth() <= width + kLineFitSlack) {
        return std::make_shared<TextLine>(*this);
    }
    double room = width - token.typographicWidth();
    QTextLine line = block_->layout.lineAt(lineIndex_);
    if (room < 0 || !line.isValid()) {
        return nullptr;
    }
    // Caret positions of the line: cuts never split a character or a cluster.
    std::vector<int> cuts{line.textStart()};
    int end = line.textStart() + line.textLength();
    while (cuts.back() < end) {
        cuts.push_back(block_->layout.nextCursorPosition(cuts.back()));
    }
    // Absolute, since x falls as positions rise in right-to-left text.
    auto span = [&](int from, int to) {
        return std::fabs(line.cursorToX(to) - line.cursorToX(from));
    };
    const std::u16string& text = block_->text.utf16();
    // Blanks go only from the side that touches the token, so none are left between the text and
    // the token.
    auto piece = [&](int from, int to, bool trimEnd) {
        Range range = trimmed(text, {size_t(from), size_t(to - from)}, trimEnd);
        return block_->text.attributedSubstring(range);
    };
    // The longest head within `budget`, and the shortest tail start within it.
    auto headEnd = [&](double budget) {
        int best = cuts.front();
        // The scan does not stop at the first cut that is too far, because distances need not grow
        // steadily in text of mixed direction. Spans of 0, 12, 24 and 36 with a budget of 30 give
        // the cut at 24.
        for (int cut : cuts) {
            if (span(cuts.front(), cut) <= budget + kLineFitSlack) {
                best = cut;
            }
        }
        return best;
    };
    auto tailStart = [&](double budget, int notBefore) {
        for (int cut : cuts) {
            if (cut >= notBefore && span(cut, end) <= budget + kLineFitSlack) {
                return cut;
            }
        }
        return end;
    };
    AttributedString result;
    if (type == TruncationType::End) {
        result = piece(cuts.front(), headEnd(room), true);
        result.append(token.attributedString());
    } else if (type == TruncationType::Start) {
        result = token.attributedString();
        result.append(piece(tailStart(room, cuts.front()), end, false));
    } else {
        // The tail gets whatever the head leaves unused: with room 90, a head spanning 40 of its
        // 45 leaves 50. Starting the search at the head's end keeps characters from showing twice.
        int head = headEnd(room / 2);
        result = piece(cuts.front(), head, true);
        result.append(token.attributedString());
        result.append(piece(tailStart(room - span(cuts.front(), head), head), end, false));
    }
    auto made = create(result);
    // The new line stands for the same source characters as this one, so it takes over the range
    // and its block counts from the same start.
    made->range_ = range_;
    made->block_->location = range_.location;
    return made;
}

}  // namespace pf::ui
