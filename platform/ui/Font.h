// Fonts by the names the screens use ("HelveticaNeue-Bold", "Hoefler Text", the system fonts)
// at a size in points, and text measuring. The names are families of the repository's font
// configuration, which maps them onto pinned font packages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace pf::ui {

enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5,
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Font {
  public:
    // The system font at 17 points.
    Font() = default;
    // `name` is a family ("Baskerville", "Hoefler Text") or a family with a style after the
    // last hyphen ("HelveticaNeue-Bold", "Futura-MediumItalic").
    static Font fontWithName(const std::string& name, double pointSize);
    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);
    static Font italicSystemFontOfSize(double pointSize);
    // The font only when the font configuration finds its family among the installed fonts,
    // itself or as the family a name of ours stands for; nullopt otherwise.
    static std::optional<Font> installedFontWithName(const std::string& name, double pointSize);

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    Font fontWithSize(double pointSize) const;

    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;
    // The family the font configuration resolved the name to (for tests and diagnostics).
    std::string resolvedFamily() const;

    friend bool operator==(const Font&, const Font&) = default;

  private:
    std::string name_ = "Helvetica";
    std::string family_ = "Helvetica";
    double size_ = 17;
    bool bold_ = false;
    bool italic_ = false;
};

// The size of `text` on one line (line breaks in the text are honoured).
Size sizeWithFont(const std::string& text, const Font& font);
// The height `count` lines of `font` take, one below the other, as they are drawn.
double heightOfLines(const Font& font, int count);
// The size of `text` wrapped to `constrained.width` and cut at `constrained.height`: the size
// of linesOfText() as drawn.
Size sizeWithFont(const std::string& text, const Font& font, Size constrained,
                  LineBreakMode mode = LineBreakMode::WordWrap);
// The lines `text` is drawn in within `constrained` (and `maxLines` when positive): wrapped at
// words (at any character for character wrap, whatever the mode otherwise), as many whole
// lines as fit. When text is left over, a truncating mode ends the last line with the rest of
// the text cut to fit and "…" at the head, middle or tail; the other modes just stop there.
std::vector<std::string> linesOfText(const std::string& text, const Font& font, Size constrained,
                                     LineBreakMode mode, int maxLines = 0);

}  // namespace pf::ui
