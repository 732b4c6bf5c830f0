// Private to platform/ui: plain text with emoji drawn, measured and cut as the painter's own
// text drawing would, but with the emoji in the colour face (see EmojiFormats.h) and letters of
// other faces on the font's lines. The colour face's pictures are costly to shape, so a label's
// text is laid out once for measuring and drawing alike, and kept while it is drawn again.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>

#include <utility>
#include <vector>

class QFont;
class QPainter;

namespace pf::ui {

// Whether the painter's own text drawing draws `text` of `flags` in `width` on its font's lines:
// text without emoji whose every line stands as far above and below its baseline as the font's
// own (that drawing puts a line's baseline at its tallest face's ascent, so a line of only a
// shorter or taller fallback face moves). The rest is drawn by drawTextWithEmoji and measured
// as it draws. Text its font's own face holds whole (most labels) is told apart without being
// laid out; any other is decided once, with the layout kept for drawing and measuring it.
bool drawnByPainter(const QString& text, const QFont& font, int flags, double width,
                    Qt::LayoutDirection direction = Qt::LeftToRight);
// Plain text drawn in `rect` as QPainter::drawText draws it with `flags` (top-aligned; left,
// right or centred; word or anywhere wrapping; lines on whole points), but with its emoji in
// the colour face and every line on the font's baseline. Clipped at the sides of `rect`, and
// above and below it only where its letters draw: a mark rising past the font's line stays whole.
void drawTextWithEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                       const QFont& font);
// The size of that text as drawn: its widest line, and its lines' height.
QSizeF textSizeWithEmoji(const QString& text, const QFont& font, int flags, double width);
// Where its lines start in the text, and how long they are.
std::vector<std::pair<int, int>> lineSpansWithEmoji(const QString& text, const QFont& font,
                                                    int flags, double width);
// `text` cut as QFontMetricsF::elidedText cuts it, but measured as drawn, emoji in the colour
// face (Qt measures them in a text face, wider or narrower): text that fits as drawn stays
// whole, and a cut one fits `width`.
QString elidedTextWithEmoji(const QString& text, const QFont& font, Qt::TextElideMode mode,
                            double width);

}  // namespace pf::ui
