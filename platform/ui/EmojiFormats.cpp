// Emoji runs by the Unicode emoji properties, through ICU; plain text drawn with them in a Qt text
// layout placed line by line where the painter's own text drawing puts its lines.
#include "platform/ui/EmojiFormats.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextOption>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/FontQt.h"

namespace pf::ui {

namespace {

// The family of the face the font configuration maps "emoji" onto. Asked for by the alias, the
// face would be matched per script among the faces that claim it, and the colour face claims
// none; a face Qt knows by its own name is kept for a run of any script when nothing is merged
// (but for scripts shaped by tables the face lacks, such as Devanagari: see loadEmojiFont).
const QString& emojiFamily() {
    static const QString family = [] {
        QFont alias(QStringLiteral("emoji"));
        alias.setStyleStrategy(QFont::NoFontMerging);
        const QString resolved = QFontInfo(alias).family();
        return resolved.isEmpty() ? alias.family() : resolved;
    }();
    return family;
}

const QTextCharFormat& emojiFormat() {
    static const QTextCharFormat format = [] {
        QTextCharFormat made;
        made.setFontFamilies({emojiFamily()});
        // The whole run shaped in the one face: a keycap or a flag joined after a presentation
        // selector is one picture only when the selector is not handed to another face.
        made.setFontStyleStrategy(QFont::NoFontMerging);
        return made;
    }();
    return format;
}

constexpr char32_t kTextPresentation = 0xFE0E, kEmojiPresentation = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3, kJoiner = 0x200D;

// The code point at `i` and the index after it; a lone surrogate stands for itself.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype* next) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        *next = i + 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
    }
    *next = i + 1;
    return c;
}

bool has(char32_t c, UProperty property) {
    return u_hasBinaryProperty(UChar32(c), property);
}

// The skin tones, the only emoji modifiers.
bool isSkinTone(char32_t c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// Whether `c`, followed by `after`, starts an emoji drawn as one.
bool startsEmoji(char32_t c, char32_t after) {
    if (after == kTextPresentation)
        return false;
    // Nothing below the first emoji-presentation character (U+231A) is one by default.
    if (c >= 0x231A && has(c, UCHAR_EMOJI_PRESENTATION))
        return true;
    // A selector, a keycap or a skin tone asks for the emoji.
    if (after == kEmojiPresentation || after == kKeycap)
        return has(c, UCHAR_EMOJI);
    return isSkinTone(after) && has(c, UCHAR_EMOJI_MODIFIER_BASE);
}

// Whether `c` continues the emoji before it: a presentation selector, a keycap, a skin tone or
// a tag.
bool continuesEmoji(char32_t c) {
    return c == kEmojiPresentation || c == kKeycap || isSkinTone(c) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

QList<QTextLayout::FormatRange> emojiFormats(const QString& text) {
    QList<QTextLayout::FormatRange> formats;
    for (qsizetype i = 0, next = 0; i < text.size(); i = next) {
        const char32_t c = codePointAt(text, i, &next);
        qsizetype afterNext = next;
        const char32_t after = next < text.size() ? codePointAt(text, next, &afterNext) : 0;
        if (!startsEmoji(c, after))
            continue;
        // The run goes on over what belongs to this emoji, joined ones and the emoji after it.
        while (next < text.size()) {
            qsizetype following = next;
            const char32_t d = codePointAt(text, next, &following);
            if (continuesEmoji(d)) {
                next = following;
                continue;
            }
            qsizetype beyond = following;
            const char32_t e = following < text.size() ? codePointAt(text, following, &beyond) : 0;
            if (d == kJoiner && e != 0 && has(e, UCHAR_EXTENDED_PICTOGRAPHIC)) {
                next = beyond;
                continue;
            }
            if (startsEmoji(d, e)) {
                next = following;
                continue;
            }
            break;
        }
        QTextLayout::FormatRange range;
        range.start = int(i);
        range.length = int(next - i);
        range.format = emojiFormat();
        formats.push_back(range);
    }
    return formats;
}

void loadEmojiFont(const QTextLayout& layout, std::unique_ptr<QFont>& held) {
    held = std::make_unique<QFont>(loadedEmojiFont(layout.font()));
}

QFont loadedEmojiFont(const QFont& runFont) {
    // The font as a layout resolves a run's format against its own.
    QFont font = emojiFormat().font().resolve(runFont);
    // Loads the face for text of no script unless Qt holds it already (also after its font cache
    // was emptied).
    (void)QFontMetricsF(font).ascent();
    return font;
}

namespace {

// Line breaks as the painter's text drawing takes them: the same length, so the formats hold.
QString lineSeparated(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// Lays `layout` out as the painter's own text drawing would with `flags` in `width`: lines a line
// of the font's own face apart, on whole points, each baseline its face's ascent below the line's
// top, where they stand without emoji (the taller colour face moves nothing). Returns the
// height of the lines.
double layOutAsPainted(QTextLayout& layout, const QFont& font, int flags, double width,
                       Qt::LayoutDirection direction, const QList<QTextLayout::FormatRange>& emoji,
                       std::unique_ptr<QFont>& held) {
    QTextOption option;
    option.setTextDirection(direction);
    const bool wraps = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    option.setWrapMode((flags & Qt::TextWrapAnywhere) ? QTextOption::WrapAnywhere
                       : (flags & Qt::TextWordWrap)   ? QTextOption::WordWrap
                                                      : QTextOption::ManualWrap);
    layout.setTextOption(option);
    loadEmojiFont(layout, held);
    layout.setFormats(emoji);
    const QFontMetricsF metrics(font, measuringDevice());
    layout.beginLayout();
    double top = -metrics.leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wraps ? width : 1e6);
        top = std::ceil(top + metrics.leading());
        line.setPosition({0, top + metrics.ascent() - line.ascent()});
        top += metrics.height();
    }
    layout.endLayout();
    return std::max(top, 0.0);
}

}  // namespace

void drawTextWithEmoji(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                       const QFont& font, const QList<QTextLayout::FormatRange>& emoji) {
    QTextLayout layout(lineSeparated(text), font, measuringDevice());
    std::unique_ptr<QFont> held;
    layOutAsPainted(layout, font, flags, rect.width(), painter.layoutDirection(), emoji, held);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double advance = line.horizontalAdvance();
        const double x = (flags & Qt::AlignRight)     ? rect.width() - advance
                         : (flags & Qt::AlignHCenter) ? (rect.width() - advance) / 2
                                                      : 0;
        line.draw(&painter, {rect.x() + x, rect.y()});
    }
}

QSizeF textSizeWithEmoji(const QString& text, const QFont& font, int flags, double width,
                         const QList<QTextLayout::FormatRange>& emoji) {
    QTextLayout layout(lineSeparated(text), font, measuringDevice());
    std::unique_ptr<QFont> held;
    const double height = layOutAsPainted(layout, font, flags, width, Qt::LeftToRight, emoji, held);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return {widest, height};
}

QString elidedTextWithEmoji(const QString& text, const QFont& font, Qt::TextElideMode mode,
                            double width) {
    const QFontMetricsF metrics(font, measuringDevice());
    QString cut = metrics.elidedText(text, mode, width);
    // Narrower by what the emoji left in overhang, a few times at most: each pass cuts more.
    double room = width;
    for (int pass = 0; pass < 4; ++pass) {
        const QList<QTextLayout::FormatRange> emoji = emojiFormats(cut);
        if (emoji.empty())
            break;
        const double drawn = textSizeWithEmoji(cut, font, Qt::AlignLeft, 1e6, emoji).width();
        if (drawn <= width)
            break;
        room -= drawn - width;
        cut = metrics.elidedText(text, mode, room);
    }
    return cut;
}

}  // namespace pf::ui
