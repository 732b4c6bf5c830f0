// Emoji runs by the Unicode emoji properties, through ICU, and the colour face's font.
#include "platform/ui/EmojiFormats.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextCharFormat>

#include <unicode/uchar.h>

#include "platform/ui/FontQt.h"

namespace pf::ui {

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

namespace {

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

}  // namespace pf::ui
