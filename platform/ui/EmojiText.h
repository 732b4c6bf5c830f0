// Private to platform/ui: plain text with emoji drawn, measured and cut as the painter's own
// text drawing would, but with the emoji in the colour face (see EmojiFormats.h). The colour
// face's pictures are costly to shape, so a label's text is laid out once for measuring and
// drawing alike, and kept while it is drawn again.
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

// How far a line of a text laid out to be drawn reaches past the font's own ascent and descent:
// letters of a fallback face that declares a taller line. Drawn as below, such a line keeps the
// font's baseline, as text without them does.
struct LineOverreach {
    double above = 0, below = 0;
    // Beyond rounding: the faces' metrics are scaled from whole font units.
    bool any() const { return above > 0.01 || below > 0.01; }
};

// Plain text drawn in `rect` as QPainter::drawText draws it with `flags` (top-aligned; left,
// right or centred; word or anywhere wrapping; lines on whole points), but with its emoji in
// the colour face.
void drawTextWithEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                       const QFont& font);
// Text of `flags` in `width` as drawn reaches past its font's lines that far.
LineOverreach lineOverreach(const QString& text, const QFont& font, int flags, double width,
                            Qt::LayoutDirection direction = Qt::LeftToRight);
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
