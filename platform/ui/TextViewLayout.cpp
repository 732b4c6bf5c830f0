// A text view's layout on Qt's text layout, a paragraph at a time: UTF-16 indexes are Qt string
// positions within each paragraph plus the paragraph's start.
#include "platform/ui/TextViewLayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "platform/foundation/UTF16.h"
#include "platform/ui/EmojiFormats.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextDirection.h"
#include "platform/ui/TextSelectionColors.h"

namespace pf::ui {

namespace {

// Room between a line in other faces and the style's own letters around it.
constexpr double kClearance = 1;

// Letters of ordinary lines in the style's own face, for how far they reach past its lines.
const char16_t kOwnLetters[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ÀÁÂÄÅÇÉÊÑÖÜ";

enum Direction { kNeutral = -1, kLeftToRight = Qt::LeftToRight, kRightToLeft = Qt::RightToLeft };

Direction firstStrong(std::u16string_view units) {
    switch (firstStrongDirection(units)) {
        case TextDirection::LeftToRight:
            return kLeftToRight;
        case TextDirection::RightToLeft:
            return kRightToLeft;
        case TextDirection::Neutral:
            break;
    }
    return kNeutral;
}

}  // namespace

TextViewLayout::TextViewLayout() = default;
TextViewLayout::~TextViewLayout() = default;

TextViewLayout::LineBox TextViewLayout::boxOf(const QTextLine& line) const {
    // A line in the style's own face alone keeps the face's height.
    if (line.ascent() == ascent_ && line.descent() == descent_)
        return {ascent_, lineHeight_};
    // Qt's line ascent and descent take in every face the line draws in: the fallbacks for
    // other scripts are taller than some styles' own faces. Their letters may reach past them
    // too, and so may the style's own letters on the lines around (tight faces draw capitals
    // above their ascent): the box holds the line's ink with that reach and a point between.
    double above = line.ascent(), below = line.descent();
    const double baseline = line.y() + line.ascent();
    double inkTop = baseline, inkBottom = baseline;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF ink = face.boundingRect(glyphs[i]);
            if (ink.isEmpty())
                continue;
            inkTop = std::min(inkTop, positions[i].y() + ink.top());
            inkBottom = std::max(inkBottom, positions[i].y() + ink.bottom());
        }
    }
    if (inkBottom > inkTop) {
        above = std::max(above, baseline - inkTop + reachBelow_ + kClearance);
        below = std::max(below, inkBottom - baseline + reachAbove_ + kClearance);
    }
    return {above, std::max(lineHeight_, std::ceil(above + below))};
}

bool TextViewLayout::wantsMarked(const Paragraph& paragraph) const {
    return !marked_.empty() && paragraph.start <= markedAt_ && markedAt_ <= paragraph.end();
}

void TextViewLayout::layOut(Paragraph& paragraph, const std::u16string& units, int direction) {
    ++laidOut_;
    paragraph.direction = direction;
    std::u16string display = units.substr(paragraph.start, paragraph.length);
    // The line break stays in the paragraph's text, as the line separator Qt's layout breaks
    // at: the caret before it and a selection over it are as in a layout of the whole text.
    if (paragraph.separated)
        display += u'\u2028';
    paragraph.marked.clear();
    paragraph.markedAt = 0;
    if (wantsMarked(paragraph)) {
        paragraph.marked = marked_;
        paragraph.markedAt = markedAt_ - paragraph.start;
        display.insert(paragraph.markedAt, marked_);
    }
    QString text(reinterpret_cast<const QChar*>(display.data()), qsizetype(display.size()));
    paragraph.layout = std::make_unique<QTextLayout>(text, *qfont_, measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A paragraph in a direction of its own starts at that side's margin (Qt's layout leaves
    // the alignment to its caller).
    if (direction != kNeutral)
        option.setTextDirection(Qt::LayoutDirection(direction));
    option.setAlignment(direction == kRightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    paragraph.layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats = emojiFormats(text);
    if (!formats.empty())
        loadEmojiFont(*paragraph.layout, emojiFont_);
    if (!paragraph.marked.empty()) {
        QTextLayout::FormatRange underline;
        underline.start = int(paragraph.markedAt);
        underline.length = int(paragraph.marked.size());
        underline.format.setFontUnderline(true);
        underline.format.setBackground(QColor(220, 230, 250));
        formats.push_back(underline);
    }
    if (!formats.empty())
        paragraph.layout->setFormats(formats);
    paragraph.layout->beginLayout();
    double y = 0;
    paragraph.widest = 0;
    paragraph.lineTops.clear();
    for (QTextLine line = paragraph.layout->createLine(); line.isValid();
         line = paragraph.layout->createLine()) {
        line.setLineWidth(std::max(1.0, width_));
        const LineBox box = boxOf(line);
        // Qt draws a line's baseline its ascent below its position.
        line.setPosition({0, y + box.baseline - line.ascent()});
        paragraph.lineTops.push_back(y);
        y += box.height;
        paragraph.widest = std::max(paragraph.widest, line.naturalTextWidth());
        // The line after the separator belongs to the next paragraph.
        if (paragraph.separated &&
            size_t(line.textStart() + line.textLength()) + 1 >= display.size())
            break;
    }
    paragraph.layout->endLayout();
    paragraph.height = std::max(y, lineHeight_);
    paragraph.lineTops.push_back(paragraph.height);
}

std::vector<TextViewLayout::Paragraph> TextViewLayout::split(const std::u16string& units,
                                                             size_t from, size_t to) {
    std::vector<Paragraph> made;
    size_t start = from;
    while (true) {
        size_t end = units.find(u'\n', start);
        if (end == std::u16string::npos || end > to)
            end = to;
        Paragraph paragraph;
        paragraph.start = start;
        paragraph.length = end - start;
        paragraph.separated = end < units.size();
        paragraph.own = firstStrong(std::u16string_view(units).substr(start, end - start));
        made.push_back(std::move(paragraph));
        if (end >= to)
            break;
        start = end + 1;
    }
    return made;
}

void TextViewLayout::update(const std::u16string& units, const Font& font, double width,
                            size_t markedAt, const std::string& marked) {
    laidOut_ = 0;
    marked_ = UTF16::fromUTF8(marked);
    markedAt_ = std::min(markedAt, units.size());
    const double lineHeight = std::ceil(font.lineHeight());
    const bool full =
        paragraphs_.empty() || !(font == font_) || width != width_ || lineHeight != lineHeight_;
    if (full) {
        font_ = font;
        qfont_ = std::make_unique<QFont>(toQFont(font));
        const QFontMetricsF metrics(*qfont_, measuringDevice());
        ascent_ = metrics.ascent();
        descent_ = metrics.descent();
        const QRectF letters = metrics.tightBoundingRect(QString::fromUtf16(kOwnLetters));
        reachAbove_ = std::max(0.0, -letters.top() - ascent_);
        reachBelow_ = std::max(0.0, letters.bottom() - descent_);
        width_ = width;
        lineHeight_ = lineHeight;
        paragraphs_ = split(units, 0, units.size());
        units_ = units;
    } else {
        // Only the paragraphs between the first and the last unit that differ are new.
        const size_t oldSize = units_.size(), newSize = units.size();
        const size_t shorter = std::min(oldSize, newSize);
        const size_t prefix = size_t(
            std::mismatch(units_.begin(), units_.begin() + long(shorter), units.begin()).first -
            units_.begin());
        if (prefix < oldSize || prefix < newSize) {
            size_t suffix = 0;
            while (suffix < shorter - prefix &&
                   units_[oldSize - 1 - suffix] == units[newSize - 1 - suffix])
                ++suffix;
            const size_t first = paragraphAt(prefix);
            const size_t last = paragraphAt(oldSize - suffix);
            const size_t from = paragraphs_[first].start;
            const size_t newTo = paragraphs_[last].end() + newSize - oldSize;
            std::vector<Paragraph> made = split(units, from, newTo);
            const long shift = long(newSize) - long(oldSize);
            for (size_t i = last + 1; i < paragraphs_.size(); ++i)
                paragraphs_[i].start = size_t(long(paragraphs_[i].start) + shift);
            paragraphs_.erase(paragraphs_.begin() + long(first),
                              paragraphs_.begin() + long(last) + 1);
            paragraphs_.insert(paragraphs_.begin() + long(first),
                               std::make_move_iterator(made.begin()),
                               std::make_move_iterator(made.end()));
            units_ = units;
        }
    }
    // A paragraph's direction is its first strong character's, the marked text's where it is
    // shown; a paragraph without one follows the paragraph before it, and those before the first
    // that has one follow that one.
    auto own = [&](const Paragraph& paragraph) {
        if (!wantsMarked(paragraph))
            return Direction(paragraph.own);
        const std::u16string_view text(units);
        Direction direction =
            firstStrong(text.substr(paragraph.start, markedAt_ - paragraph.start));
        if (direction == kNeutral)
            direction = firstStrong(marked_);
        if (direction == kNeutral)
            direction = firstStrong(text.substr(markedAt_, paragraph.end() - markedAt_));
        return direction;
    };
    Direction before = kNeutral;
    for (size_t i = 0; i < paragraphs_.size() && before == kNeutral; ++i)
        before = own(paragraphs_[i]);
    // New paragraphs are laid out, and those whose direction or marked text changed; the marked
    // text leaves the paragraph it was in and shows in the one at the caret.
    for (Paragraph& paragraph : paragraphs_) {
        const Direction mine = own(paragraph);
        const Direction direction = mine != kNeutral ? mine : before;
        before = direction;
        const bool wants = wantsMarked(paragraph);
        if (!paragraph.layout || paragraph.direction != direction ||
            (!wants && !paragraph.marked.empty()) ||
            (wants &&
             (paragraph.marked != marked_ || paragraph.markedAt != markedAt_ - paragraph.start)))
            layOut(paragraph, units, direction);
    }
    double top = 0, widest = 0;
    for (Paragraph& paragraph : paragraphs_) {
        paragraph.top = top;
        top += paragraph.height;
        widest = std::max(widest, paragraph.widest);
    }
    size_ = {std::ceil(widest), std::max(top, lineHeight_)};
}

size_t TextViewLayout::paragraphAt(size_t index) const {
    // The last paragraph starting at or before `index`.
    auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), index,
                                  [](size_t i, const Paragraph& p) { return i < p.start; });
    return after == paragraphs_.begin() ? 0 : size_t(after - paragraphs_.begin()) - 1;
}

size_t TextViewLayout::paragraphAtY(double y) const {
    auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), y,
                                  [](double v, const Paragraph& p) { return v < p.top; });
    return after == paragraphs_.begin() ? 0 : size_t(after - paragraphs_.begin()) - 1;
}

int TextViewLayout::lineAtY(const Paragraph& paragraph, double y) {
    // The last line whose box starts at or above `y`.
    const auto lines = paragraph.lineTops.end() - 1;
    const auto after = std::upper_bound(paragraph.lineTops.begin(), lines, y - paragraph.top);
    return std::clamp(int(after - paragraph.lineTops.begin()) - 1, 0,
                      std::max(0, int(lines - paragraph.lineTops.begin()) - 1));
}

Rect TextViewLayout::boxOfLine(const Paragraph& paragraph, int n) const {
    if (n < 0 || size_t(n) + 1 >= paragraph.lineTops.size())
        return {0, paragraph.top, size_.width, paragraph.height};
    const double top = paragraph.lineTops[size_t(n)];
    return {0, paragraph.top + top, size_.width, paragraph.lineTops[size_t(n) + 1] - top};
}

bool TextViewLayout::rightToLeftAt(size_t index) const {
    return !paragraphs_.empty() &&
           paragraphs_[paragraphAt(std::min(index, units_.size()))].direction == kRightToLeft;
}

int TextViewLayout::positionOf(const Paragraph& paragraph, size_t index) {
    const size_t local = index - paragraph.start;
    if (paragraph.marked.empty() || local < paragraph.markedAt)
        return int(local);
    return int(local + paragraph.marked.size());  // the caret sits after the composition
}

size_t TextViewLayout::indexOf(const Paragraph& paragraph, int position) {
    size_t local = size_t(std::max(position, 0));
    if (!paragraph.marked.empty() && local > paragraph.markedAt)
        local = local <= paragraph.markedAt + paragraph.marked.size()
                    ? paragraph.markedAt
                    : local - paragraph.marked.size();
    return paragraph.start + std::min(local, paragraph.length);
}

std::pair<int, int> TextViewLayout::endsOf(const Paragraph& paragraph, const QTextLine& line) {
    const int start = line.textStart();
    int end = start + line.textLength();
    // A wrapped line ends before the space it broke at, not at the next line's start.
    if (line.lineNumber() + 1 < paragraph.layout->lineCount() && end > start &&
        paragraph.layout->text().at(end - 1).isSpace())
        --end;
    return {start, end};
}

QTextLine TextViewLayout::lineShowing(const Paragraph& paragraph, int position, bool upstream) {
    const QTextLayout& layout = *paragraph.layout;
    QTextLine line = layout.lineForTextPosition(position);
    if (!line.isValid())
        return layout.lineAt(layout.lineCount() - 1);
    // Qt gives the position a line broken without a space ends at to the next line.
    if (upstream && line.lineNumber() > 0 && position == line.textStart()) {
        const QTextLine before = layout.lineAt(line.lineNumber() - 1);
        if (endsOf(paragraph, before).second == position)
            return before;
    }
    return line;
}

Rect TextViewLayout::caretRect(size_t index, bool upstream) const {
    if (paragraphs_.empty())
        return {0, 0, 2, lineHeight_};
    index = std::min(index, units_.size());
    const Paragraph& paragraph = paragraphs_[paragraphAt(index)];
    const int pos = positionOf(paragraph, index);
    const QTextLine line = lineShowing(paragraph, pos, upstream);
    double x = line.cursorToX(pos);
    const Rect box = boxOfLine(paragraph, line.lineNumber());
    return {std::floor(x), box.y, 2, box.height};
}

Range TextViewLayout::lineRange(size_t index, bool upstream) const {
    if (paragraphs_.empty())
        return {};
    index = std::min(index, units_.size());
    const Paragraph& paragraph = paragraphs_[paragraphAt(index)];
    const QTextLine line = lineShowing(paragraph, positionOf(paragraph, index), upstream);
    if (!line.isValid())
        return {paragraph.start, 0};
    // In reading order, whichever side the line starts at.
    const auto [start, end] = endsOf(paragraph, line);
    const size_t from = indexOf(paragraph, start);
    return {from, indexOf(paragraph, end) - from};
}

Rect TextViewLayout::lineBox(double y) const {
    if (paragraphs_.empty())
        return {0, 0, size_.width, lineHeight_};
    const Paragraph& paragraph = paragraphs_[paragraphAtY(y)];
    return boxOfLine(paragraph, lineAtY(paragraph, y));
}

size_t TextViewLayout::indexAtPoint(Point point, bool* upstream) const {
    if (upstream)
        *upstream = false;
    if (paragraphs_.empty())
        return 0;
    const Paragraph& paragraph = paragraphs_[paragraphAtY(point.y)];
    QTextLine line = paragraph.layout->lineAt(lineAtY(paragraph, point.y));
    if (!line.isValid())
        return paragraph.start;
    // Past the end a line starts at, Qt may answer a position on the line before (a right-to-left
    // line's right end) or after: the point stays on its own line.
    const auto [start, end] = endsOf(paragraph, line);
    int position = std::clamp(line.xToCursor(point.x), start, end);
    // The end of a line broken without a space is the next line's start too, and Qt answers
    // the character before it for a point there: the caret goes to that end, on this line.
    const bool sharedEnd = line.lineNumber() + 1 < paragraph.layout->lineCount() &&
                           end == line.textStart() + line.textLength();
    if (sharedEnd && position != end &&
        std::abs(point.x - line.cursorToX(end)) < std::abs(point.x - line.cursorToX(position)))
        position = end;
    if (upstream)
        *upstream = sharedEnd && position == end;
    return indexOf(paragraph, position);
}

void TextViewLayout::draw(GraphicsContext& context, Point origin, const Color& color,
                          Range selection, bool caret, bool upstream, const Rect& area) const {
    if (paragraphs_.empty())
        return;
    Rect caretBox = caretRect(selection.location, upstream);
    const double top = area.y, bottom = area.y + area.height;
    size_t i = paragraphAtY(top);
    context.drawWithPainter([&](QPainter& p) {
        p.setPen(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                                  float(color.alpha)));
        for (; i < paragraphs_.size(); ++i) {
            const Paragraph& paragraph = paragraphs_[i];
            const double y = paragraph.top;
            if (y > bottom)
                break;
            QVector<QTextLayout::FormatRange> selections;
            if (selection.length > 0 && selection.location <= paragraph.end() &&
                selection.end() > paragraph.start) {
                auto display = [&](size_t index) {
                    const size_t end = paragraph.end() + (paragraph.separated ? 1 : 0);
                    size_t local = std::clamp(index, paragraph.start, end) - paragraph.start;
                    return !paragraph.marked.empty() && local > paragraph.markedAt
                               ? local + paragraph.marked.size()
                               : local;
                };
                QTextLayout::FormatRange range;
                range.start = int(display(selection.location));
                range.length = int(display(selection.end())) - range.start;
                range.format.setBackground(kTextSelectionColor);
                if (range.length > 0)
                    selections.push_back(range);
            }
            paragraph.layout->draw(&p, {origin.x, origin.y + y}, selections);
        }
        if (caret && selection.length == 0)
            p.fillRect(QRectF(origin.x + caretBox.x, origin.y + caretBox.y, caretBox.width,
                              caretBox.height),
                       kTextCaretColor);
    });
}

}  // namespace pf::ui
