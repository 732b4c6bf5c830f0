// Font variants by trait over Qt's font database.
#include "platform/ui/FontTraits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "platform/ui/FontQt.h"

namespace pf::ui {

namespace {

// Whether the family the font configuration resolves `family` to has a face with `traits`.
bool hasFace(const std::string& family, unsigned traits) {
    // Qt's font database is asked by the resolved family, since `family` may be an alias it does
    // not list. The size 12 has no bearing on the answer.
    QString resolved = QFontInfo(toQFont(Font::fontWithName(family, 12))).family();
    bool bold = traits & kFontBoldTrait, italic = traits & kFontItalicTrait;
    for (const QString& style : QFontDatabase::styles(resolved)) {
        bool faceBold = QFontDatabase::weight(resolved, style) >= QFont::DemiBold;
        bool faceItalic = QFontDatabase::italic(resolved, style);
        // Both traits must agree: a family with only a bold face has none for a plain request.
        if (faceBold == bold && faceItalic == italic) {
            return true;
        }
    }
    return false;
}

// Spells the traits as a style that fontWithName() parses back into the same flags.
Font faceOf(const std::string& family, double size, unsigned traits) {
    bool bold = traits & kFontBoldTrait, italic = traits & kFontItalicTrait;
    std::string style = bold && italic ? "-BoldItalic" : bold ? "-Bold" : italic ? "-Italic" : "";
    return Font::fontWithName(family + style, size);
}

}  // namespace

unsigned symbolicTraits(const Font& font) {
    return (font.isBold() ? kFontBoldTrait : 0u) | (font.isItalic() ? kFontItalicTrait : 0u);
}

std::optional<Font> fontWithSymbolicTraits(const Font& font, unsigned value, unsigned mask) {
    // Bits outside `mask` keep the font's own value: a bold font (2) with value 1 and mask 1 gives
    // 3, bold italic; with mask 3 it gives 1, italic only.
    unsigned traits = (symbolicTraits(font) & ~mask) | (value & mask);
    // Returned untouched, without looking for a face, so a name such as "Futura-Medium" is not
    // rewritten.
    if (traits == symbolicTraits(font)) {
        return font;
    }
    return fontWithFamily(font.familyName(), font.pointSize(), traits);
}

std::optional<Font> fontWithFamily(const std::string& family, double size, unsigned traits) {
    if (family.empty() || size <= 0 || !hasFace(family, traits)) {
        return std::nullopt;
    }
    return faceOf(family, size, traits);
}

double underlineThickness(const Font& font) {
    return QFontMetricsF(toQFont(font), measuringDevice()).lineWidth();
}

std::string fullFontName(const Font& font) {
    QFontInfo info(toQFont(font));
    // Trimming drops the space left over when the style name is empty.
    return (info.family() + " " + info.styleName()).trimmed().toStdString();
}

}  // namespace pf::ui
