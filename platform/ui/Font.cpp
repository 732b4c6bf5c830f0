// Fonts by name over Qt and fontconfig, and text measuring.
#include "platform/ui/Font.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <mutex>

#include "platform/ui/EmojiText.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

namespace {

// Splits a name such as "Futura-MediumItalic" into a family with bold and italic flags, and leaves
// it to Qt to find a real face when the font is measured. Fontconfig is asked directly only to
// tell whether a family is installed. Every QFont comes from toQFont(), whose scaling assumes the
// 96 dpi of measuringDevice(), so the two must be used together for metrics to come out in points.
// The fontconfig configuration and the measuring device are each made once, on first use, and kept
// for the life of the process.
bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Paths are compared as plain strings, so the file counts as read only when the configuration
// lists it under the same spelling.
bool readsFile(FcConfig* config, const std::string& file) {
    FcStrList* files = FcConfigGetConfigFiles(config);
    bool found = false;
    for (FcChar8* each = FcStrListNext(files); each && !found; each = FcStrListNext(files))
        found = file == reinterpret_cast<const char*>(each);
    FcStrListDone(files);
    return found;
}

// The repository's font configuration: the process's own, which Qt draws with, loaded once by
// whichever asks first; one of its own only when something loaded another before. nullptr when
// it cannot be read.
FcConfig* fontConfiguration() {
    // The initialiser runs once even when threads race here, and a failure sticks: after a nullptr
    // the load is not tried again.
    static FcConfig* config = [] {
        // Has to come before FcInit(), which loads a default configuration when none is current
        // and otherwise keeps the one there is.
        useRepositoryFontConfiguration();
        const std::string file = resourceDirectory() + "/fonts/fonts.conf";
        if (FcInit()) {
            // Takes a counted reference to the current configuration. It is held for good when
            // returned; otherwise FcConfigDestroy below gives back just this reference, and the
            // configuration lives on for its other users.
            FcConfig* current = FcConfigReference(nullptr);
            if (readsFile(current, file))
                return current;
            FcConfigDestroy(current);
        }
        FcConfig* loaded = FcConfigCreate();
        // Parsing only reads the rules; FcConfigBuildFonts then scans the font directories,
        // without which matching would have no fonts to choose from.
        if (!FcConfigParseAndLoad(loaded, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
            !FcConfigBuildFonts(loaded)) {
            FcConfigDestroy(loaded);
            return static_cast<FcConfig*>(nullptr);
        }
        return loaded;
    }();
    return config;
}

// Whether matching `family` ends on it or on a family the configuration puts before it (an
// alias it prefers), rather than on a fallback appended after it.
bool familyIsInstalled(const std::string& family) {
    static std::mutex mutex;  // one configuration shared by every thread
    std::lock_guard lock(mutex);
    FcConfig* config = fontConfiguration();
    if (!config) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Writes the configured aliases into the pattern around the requested family, preferred ones
    // before it and fallbacks after it. FcFontMatch expects both substitutions to have been made
    // first.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool installed = false;
    FcChar8* matched = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch) {
        FcChar8* candidate = nullptr;
        // Walks the pattern's families in order and stops after the requested one. If asking for B
        // yields the list A, B, C, a match on A or B counts as installed, while a match on C is
        // never reached and does not.
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &candidate) == FcResultMatch;
             ++i) {
            if (FcStrCmpIgnoreCase(candidate, matched) == 0) {
                installed = true;
                break;
            }
            if (FcStrCmpIgnoreCase(candidate, reinterpret_cast<const FcChar8*>(family.c_str())) ==
                0) {
                break;
            }
        }
    }
    // Released only after the loop, because `matched` points into this pattern.
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return installed;
}

}  // namespace

// Only the family left after the style is split off is looked up, so a bold name passes even when
// that family has no bold face.
std::optional<Font> Font::installedFontWithName(const std::string& name, double pointSize) {
    Font font = fontWithName(name, pointSize);
    if (!familyIsInstalled(font.familyName())) {
        return std::nullopt;
    }
    return font;
}

Font Font::fontWithName(const std::string& name, double pointSize) {
    Font font;
    font.name_ = name;
    font.size_ = pointSize;
    font.family_ = name;
    // "Futura-MediumItalic" gives family "Futura", not bold, italic. A name without a hyphen, or
    // with its only one in front, stays whole as the family.
    size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0) {
        std::string style = name.substr(dash + 1);
        font.family_ = name.substr(0, dash);
        // Weights collapse into one bold flag, and the search is case-sensitive. A style with none
        // of these words still leaves the family but sets no flag.
        font.bold_ = contains(style, "Bold") || contains(style, "Black") ||
                     contains(style, "Heavy") || contains(style, "Demi");
        font.italic_ = contains(style, "Italic") || contains(style, "Oblique");
    }
    return font;
}

Font Font::systemFontOfSize(double pointSize) {
    return fontWithName("Helvetica", pointSize);
}

Font Font::boldSystemFontOfSize(double pointSize) {
    return fontWithName("Helvetica-Bold", pointSize);
}

Font Font::italicSystemFontOfSize(double pointSize) {
    return fontWithName("Helvetica-Oblique", pointSize);
}

Font Font::fontWithSize(double pointSize) const {
    Font copy = *this;
    copy.size_ = pointSize;
    return copy;
}

double Font::ascender() const {
    return QFontMetricsF(toQFont(*this), measuringDevice()).ascent();
}

// Qt gives the descent as a positive distance; the sign is turned so that it reads as a position
// below the baseline.
double Font::descender() const {
    return -QFontMetricsF(toQFont(*this), measuringDevice()).descent();
}

double Font::lineHeight() const {
    return QFontMetricsF(toQFont(*this), measuringDevice()).height();
}

std::string Font::resolvedFamily() const {
    ensureQtApplication();
    return QFontInfo(toQFont(*this)).family().toStdString();
}

QFont toQFont(const Font& font) {
    ensureQtApplication();
    QFont qfont(QString::fromStdString(font.familyName()));
    // A Qt point is 1/72 inch, and ours is one pixel at 96 dpi: size 17 becomes 12.75 Qt points,
    // which a 96-dpi device turns back into 17 pixels.
    qfont.setPointSizeF(font.pointSize() * 72.0 / kLogicalDpi);
    qfont.setBold(font.isBold());
    qfont.setItalic(font.isItalic());
    // Unhinted outlines: the same advances at every size and on every machine.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setStyleStrategy(QFont::PreferAntialias);
    return qfont;
}

void setLogicalResolution(QImage& image) {
    // Images store their resolution per metre: 96 / 0.0254 is 3779.5, rounded to 3780.
    int dotsPerMeter = static_cast<int>(std::lround(kLogicalDpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

QPaintDevice* measuringDevice() {
    // One pixel is enough, as only the resolution matters for measuring. The image is never freed,
    // so the pointer stays good for every caller.
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        setLogicalResolution(*image);
        return image;
    }();
    return device;
}

// Clip and the truncating modes add no wrapping flag, and neither does any mode when `multiline`
// is false.
int textFlags(TextAlignment alignment, LineBreakMode mode, bool multiline) {
    int flags = Qt::AlignTop;
    flags |= alignment == TextAlignment::Center  ? Qt::AlignHCenter
             : alignment == TextAlignment::Right ? Qt::AlignRight
                                                 : Qt::AlignLeft;
    if (multiline && mode == LineBreakMode::WordWrap) {
        flags |= Qt::TextWordWrap;
    } else if (multiline && mode == LineBreakMode::CharacterWrap) {
        flags |= Qt::TextWrapAnywhere;
    }
    return flags;
}

Size sizeWithFont(const std::string& text, const Font& font) {
    const QFont qfont = toQFont(font);
    QFontMetricsF metrics(qfont, measuringDevice());
    const QString qtext = QString::fromStdString(text);
    // Measured as drawn: emoji in the colour face, letters of other faces on the font's lines.
    const int flags = Qt::AlignLeft | Qt::AlignTop;
    QSizeF box = drawnByPainter(qtext, qfont, flags, 1e6)
                     ? metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), flags, qtext).size()
                     : textSizeWithEmoji(qtext, qfont, flags, 1e6);
    // Rounded up to whole points, so 40.2 by 18.6 becomes 41 by 19 and the text still fits its
    // box. The height is at least one line of the font, even for empty text.
    return {std::ceil(box.width()), std::ceil(std::max(box.height(), metrics.height()))};
}

}  // namespace pf::ui
