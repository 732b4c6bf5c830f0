// Plain text with emoji, or with letters of other faces, in a Qt text layout placed line by line
// where the painter's own text drawing puts the font's lines; the faces, layouts and cuts of the
// interface's thread kept for the next ask.
#include "platform/ui/EmojiText.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/EmojiFormats.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/InterfaceThreadCache.h"

namespace pf::ui {

namespace {

// Rounding left in a width measured twice the same way.
constexpr double kFitSlack = 0.01;
// How many layouts and cuts are kept: a few screens of labels.
constexpr qsizetype kKeptLayouts = 256, kKeptCuts = 256;

// Line breaks as the painter's text drawing takes them: the same length, so the formats hold.
QString lineSeparated(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// How far the letters of a laid-out text draw above its first line and below its last.
struct Overreach {
    double above = 0, below = 0;
};

// A text laid out to be drawn, with the emoji font it holds while it lives (see
// loadEmojiFont), and whether the painter's own drawing draws it as laid out. Its letters' reach
// is found when it is first drawn: only a drawn text needs it.
struct PaintedText {
    QTextLayout layout;
    std::unique_ptr<QFont> held;
    double height = 0;
    bool byPainter = false;
    mutable std::optional<Overreach> reach;
    PaintedText(const QString& text, const QFont& font)
        : layout(lineSeparated(text), font, measuringDevice()) {}
};

// What a layout depends on: the wrap and, only when it wraps, the width (the alignment is the
// drawing's). The font by its key: it says everything a layout uses of it.
struct LayoutKey {
    QString text, font;
    int wrap;
    double width;
    int direction;
    bool operator==(const LayoutKey&) const = default;
};
size_t qHash(const LayoutKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.wrap, key.width, key.direction);
}

struct CutKey {
    QString text, font;
    int mode;
    double width;
    bool operator==(const CutKey&) const = default;
};
size_t qHash(const CutKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.mode, key.width);
}

using KeptLayouts = QCache<LayoutKey, std::shared_ptr<const PaintedText>>;
using KeptCuts = QCache<CutKey, QString>;

// Beyond rounding: the faces' metrics are scaled from whole font units.
constexpr double kSameMetric = 0.01;

// How far the letters of a laid-out text reach past its lines (not its emoji: their pictures are
// cut by the box as ever).
Overreach reachOf(const PaintedText& painted) {
    double top = 0, bottom = painted.height;
    for (int i = 0; i < painted.layout.lineCount(); ++i) {
        for (const QGlyphRun& run : painted.layout.lineAt(i).glyphRuns()) {
            const QRawFont face = run.rawFont();
            if (!face.isValid() || face.familyName() == emojiFamily())
                continue;
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < std::min(glyphs.size(), positions.size()); ++g) {
                const QRectF ink = face.boundingRect(glyphs[g]).translated(positions[g]);
                if (ink.isEmpty())
                    continue;
                top = std::min(top, ink.top());
                bottom = std::max(bottom, ink.bottom());
            }
        }
    }
    return {std::ceil(-top), std::ceil(bottom - painted.height)};
}

// Lays `text` out as the painter's own text drawing would with `flags` in `width`: lines a line
// of the font's own face apart, on whole points, each baseline its face's ascent below the line's
// top, where they stand without emoji or letters of another face (neither moves anything).
std::shared_ptr<const PaintedText> layOutAsPainted(const QString& text, const QFont& font,
                                                   int flags, double width,
                                                   Qt::LayoutDirection direction) {
    auto painted = std::make_shared<PaintedText>(text, font);
    QTextLayout& layout = painted->layout;
    QTextOption option;
    option.setTextDirection(direction);
    const bool wraps = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    option.setWrapMode((flags & Qt::TextWrapAnywhere) ? QTextOption::WrapAnywhere
                       : (flags & Qt::TextWordWrap)   ? QTextOption::WordWrap
                                                      : QTextOption::ManualWrap);
    layout.setTextOption(option);
    // Drawn as shaped here: the colour face's pictures are costly to shape again.
    layout.setCacheEnabled(true);
    const auto formats = emojiFormats(text);
    if (!formats.empty()) {
        loadEmojiFont(layout, painted->held);
        layout.setFormats(formats);
    }
    const QFontMetricsF metrics(font, measuringDevice());
    // The painter draws a line where it stands here only when it is as tall as the font's.
    painted->byPainter = formats.empty();
    layout.beginLayout();
    double top = -metrics.leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wraps ? width : 1e6);
        top = std::ceil(top + metrics.leading());
        line.setPosition({0, top + metrics.ascent() - line.ascent()});
        top += metrics.height();
        painted->byPainter = painted->byPainter &&
                             std::abs(line.ascent() - metrics.ascent()) <= kSameMetric &&
                             std::abs(line.descent() - metrics.descent()) <= kSameMetric;
    }
    layout.endLayout();
    painted->height = std::max(top, 0.0);
    return painted;
}

// The same, kept on the interface's thread for the next ask.
std::shared_ptr<const PaintedText> paintedText(const QString& text, const QFont& font, int flags,
                                               double width, Qt::LayoutDirection direction) {
    KeptLayouts* kept = interfaceThreadCache<KeptLayouts>(kKeptLayouts);
    if (!kept)
        return layOutAsPainted(text, font, flags, width, direction);
    const int wrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    LayoutKey key{text, font.key(), wrap, wrap ? width : 0, int(direction)};
    if (const auto* found = kept->object(key))
        return *found;
    auto painted = layOutAsPainted(text, font, flags, width, direction);
    kept->insert(std::move(key), new std::shared_ptr<const PaintedText>(painted));
    return painted;
}

// The face a font draws its own letters in, and which characters it holds, looked up once each.
class OwnFace {
  public:
    explicit OwnFace(const QFont& font) : face_(QRawFont::fromFont(font)) {}
    bool holds(char32_t c) {
        if (c == '\n' || c == QChar::LineSeparator)
            return true;
        if (c >= kLooked)
            return face_.isValid() && face_.supportsCharacter(c);
        if (!looked_[c]) {
            looked_[c] = true;
            held_[c] = face_.isValid() && face_.supportsCharacter(c);
        }
        return held_[c];
    }

  private:
    // The characters of most texts (Latin with its punctuation, Greek, Cyrillic).
    static constexpr char32_t kLooked = 0x2100;
    QRawFont face_;
    std::bitset<kLooked> looked_, held_;
};

// A face by what picks it: the characters a face holds are the same at every size.
struct FaceKey {
    QString family;
    int weight, style;
    bool operator==(const FaceKey&) const = default;
};
size_t qHash(const FaceKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.family, key.weight, key.style);
}
using KeptFaces = QCache<FaceKey, OwnFace>;
constexpr qsizetype kKeptFaces = 64;

// Whether the font's own face holds every character of `text`, and whether they are all of the
// first 256 (no emoji among them).
bool heldByOwnFace(const QString& text, OwnFace& face, bool* latin1) {
    *latin1 = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (c >= 0x100) {
            *latin1 = false;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        }
        if (!face.holds(c))
            return false;
    }
    return true;
}

bool heldByOwnFace(const QString& text, const QFont& font, bool* latin1) {
    KeptFaces* kept = interfaceThreadCache<KeptFaces>(kKeptFaces);
    if (!kept) {
        OwnFace face(font);
        return heldByOwnFace(text, face, latin1);
    }
    FaceKey key{font.family(), font.weight(), int(font.style())};
    OwnFace* face = kept->object(key);
    if (!face) {
        face = new OwnFace(font);
        kept->insert(std::move(key), face);
    }
    return heldByOwnFace(text, *face, latin1);
}

double widestLine(const QTextLayout& layout) {
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return widest;
}

// `text`, which holds emoji, cut to `width` as drawn (see elidedTextWithEmoji).
QString cutAsDrawn(const QString& text, const QFont& font, Qt::TextElideMode mode, double width) {
    if (textSizeWithEmoji(text, font, Qt::AlignLeft, 1e6).width() <= width + kFitSlack)
        return text;
    // Qt's mark: the ellipsis when the font's own face has one.
    const QFontMetricsF metrics(font, measuringDevice());
    const QString mark =
        metrics.inFont(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    // Whole characters only: a keycap, a flag or a skin tone is never split.
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        cuts.push_back(at);
    const size_t count = cuts.size() - 1;
    // The text with `kept` characters of it left, cut where the mode says; as in Qt's own, the
    // middle keeps as many characters before the mark as after it.
    auto cutTo = [&](size_t kept) {
        switch (mode) {
            case Qt::ElideLeft:
                return mark + text.mid(cuts[count - kept]);
            case Qt::ElideMiddle:
                return text.left(cuts[(kept + 1) / 2]) + mark + text.mid(cuts[count - kept / 2]);
            default:
                return text.left(cuts[kept]) + mark;
        }
    };
    // Tried cuts are laid out once and not kept: only the one chosen is drawn.
    auto fits = [&](size_t kept) {
        const auto tried = layOutAsPainted(cutTo(kept), font, Qt::AlignLeft, 1e6, Qt::LeftToRight);
        return widestLine(tried->layout) <= width + kFitSlack;
    };
    if (!fits(0))
        return {};
    // The most characters that fit with the mark: each one more is wider.
    size_t low = 0, high = count - 1;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return cutTo(low);
}

}  // namespace

bool drawnByPainter(const QString& text, const QFont& font, int flags, double width,
                    Qt::LayoutDirection direction) {
    // Text its own face holds is drawn in that face alone: no line of it moves. Characters of
    // the first 256 are never emoji.
    bool latin1 = true;
    if (heldByOwnFace(text, font, &latin1) && (latin1 || emojiFormats(text).empty()))
        return true;
    return paintedText(text, font, flags, width, direction)->byPainter;
}

void drawTextWithEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                       const QFont& font) {
    const auto painted = paintedText(text, font, flags, rect.width(), painter.layoutDirection());
    const QTextLayout& layout = painted->layout;
    if (!painted->reach)
        painted->reach = reachOf(*painted);
    painter.setClipRect(rect.adjusted(0, -painted->reach->above, 0, painted->reach->below),
                        Qt::IntersectClip);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double advance = line.horizontalAdvance();
        const double x = (flags & Qt::AlignRight)     ? rect.width() - advance
                         : (flags & Qt::AlignHCenter) ? (rect.width() - advance) / 2
                                                      : 0;
        line.draw(&painter, {rect.x() + x, rect.y()});
    }
}

QSizeF textSizeWithEmoji(const QString& text, const QFont& font, int flags, double width) {
    const auto painted = paintedText(text, font, flags, width, Qt::LeftToRight);
    return {widestLine(painted->layout), painted->height};
}

std::vector<std::pair<int, int>> lineSpansWithEmoji(const QString& text, const QFont& font,
                                                    int flags, double width) {
    const auto painted = paintedText(text, font, flags, width, Qt::LeftToRight);
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < painted->layout.lineCount(); ++i) {
        const QTextLine line = painted->layout.lineAt(i);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    return spans;
}

QString elidedTextWithEmoji(const QString& text, const QFont& font, Qt::TextElideMode mode,
                            double width) {
    // Without emoji Qt measures the text as it is drawn.
    if (mode == Qt::ElideNone || emojiFormats(text).empty())
        return QFontMetricsF(font, measuringDevice()).elidedText(text, mode, width);
    KeptCuts* kept = interfaceThreadCache<KeptCuts>(kKeptCuts);
    if (!kept)
        return cutAsDrawn(text, font, mode, width);
    CutKey key{text, font.key(), int(mode), width};
    if (const QString* found = kept->object(key))
        return *found;
    QString cut = cutAsDrawn(text, font, mode, width);
    kept->insert(std::move(key), new QString(cut));
    return cut;
}

}  // namespace pf::ui
