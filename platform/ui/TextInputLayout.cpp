// Text input layout on Qt's text layout: UTF-16 indexes are Qt string positions.
#include "platform/ui/TextInputLayout.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "platform/foundation/UTF16.h"
#include "platform/ui/EmojiFormats.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextSelectionColors.h"

namespace pf::ui {

// Constructor and destructor are defined here because the header only forward-declares QTextLayout
// and QFont, and unique_ptr needs the complete types to destroy them.
TextInputLayout::TextInputLayout() = default;
TextInputLayout::~TextInputLayout() = default;

// Builds a new layout on each call, from a copy of the text with the marked text spliced in;
// `units` itself stays without it. Indexes outside this class therefore skip the composition, and
// toDisplay adds its length back.
void TextInputLayout::update(const std::u16string& units, const Font& font, double width, bool wrap,
                             size_t markedAt, const std::string& marked) {
    std::u16string display = units;
    std::u16string m = UTF16::fromUTF8(marked);
    // Clamped because inserting past the end of the string would throw.
    markedAt_ = std::min(markedAt, units.size());
    markedLength_ = m.size();
    display.insert(markedAt_, m);
    // Qt's layout breaks lines only at line separators.
    std::replace(display.begin(), display.end(), u'\n', u'\u2028');
    QString text(reinterpret_cast<const QChar*>(display.data()), qsizetype(display.size()));
    layout_ = std::make_unique<QTextLayout>(text, toQFont(font), measuringDevice());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(option);
    // Emoji as the text view draws them.
    QList<QTextLayout::FormatRange> formats = emojiFormats(text);
    if (!formats.empty())
        loadEmojiFont(*layout_, emojiFont_);
    if (markedLength_ > 0) {
        QTextLayout::FormatRange underline;
        underline.start = int(markedAt_);
        underline.length = int(markedLength_);
        underline.format.setFontUnderline(true);
        underline.format.setBackground(QColor(220, 230, 250));
        formats.push_back(underline);
    }
    // Formats go in before any line is created, since the emoji font changes widths and so the
    // line breaks.
    if (!formats.empty())
        layout_->setFormats(formats);
    lineHeight_ = std::ceil(font.lineHeight());
    layout_->beginLayout();
    double y = 0, widest = 0;
    // Lines are stacked at a fixed step whatever their own height: a step of 18 puts them at 0, 18
    // and 36. indexAtPoint depends on this to find a line by division.
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        if (wrap)
            line.setLineWidth(std::max(1.0, width));
        line.setPosition({0, y});
        y += lineHeight_;
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout_->endLayout();
    // The height is at least one line, so empty text still has room for the caret.
    size_ = {std::ceil(widest), std::max(y, lineHeight_)};
}

Rect TextInputLayout::caretRect(size_t index) const {
    if (!layout_)
        return {0, 0, 2, lineHeight_};
    int pos = int(toDisplay(index));
    // toDisplay leaves markedAt_ itself in front of the composition. With markedAt_ 3 and 2 marked
    // units, index 3 becomes position 5 here, and index 4 is already 6.
    if (index == markedAt_)
        pos += int(markedLength_);  // the caret sits after the composition
    QTextLine line = layout_->lineForTextPosition(pos);
    if (!line.isValid())
        line = layout_->lineAt(layout_->lineCount() - 1);
    double x = line.cursorToX(pos);
    return {std::floor(x), line.y(), 2, lineHeight_};
}

size_t TextInputLayout::indexAtPoint(Point point) const {
    if (!layout_ || layout_->lineCount() == 0)
        return 0;
    // Points above the first line or below the last are clamped to those lines.
    int n = std::clamp(int(point.y / std::max(1.0, lineHeight_)), 0, layout_->lineCount() - 1);
    size_t pos = size_t(layout_->lineAt(n).xToCursor(point.x));
    // Reverses toDisplay: with markedAt_ 3 and 2 marked units, positions 4 and 5 inside the
    // composition give 3, and position 6 gives 4.
    if (pos > markedAt_)
        pos = pos <= markedAt_ + markedLength_ ? markedAt_ : pos - markedLength_;
    return pos;
}

void TextInputLayout::draw(GraphicsContext& context, Point origin, const Color& color,
                           Range selection, bool caret) const {
    if (!layout_)
        return;
    Rect caretBox = caretRect(selection.location);
    context.drawWithPainter([&](QPainter& p) {
        QVector<QTextLayout::FormatRange> selections;
        if (selection.length > 0) {
            QTextLayout::FormatRange range;
            // Both ends are mapped separately, so a selection across markedAt_ also covers the
            // composition: 2 to 5 with markedAt_ 3 and 2 marked units becomes 2 to 7.
            range.start = int(toDisplay(selection.location));
            range.length = int(toDisplay(selection.end())) - range.start;
            range.format.setBackground(kTextSelectionColor);
            selections.push_back(range);
        }
        p.setPen(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                                  float(color.alpha)));
        layout_->draw(&p, {origin.x, origin.y}, selections);
        if (caret && selection.length == 0)
            p.fillRect(QRectF(origin.x + caretBox.x, origin.y + caretBox.y, caretBox.width,
                              caretBox.height),
                       kTextCaretColor);
    });
}

}  // namespace pf::ui
