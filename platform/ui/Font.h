// Fonts by the names the screens use ("HelveticaNeue-Bold", "Hoefler Text", the system fonts)
// at a size in points, and text measuring. The names are families of the repository's font
// configuration, which maps them onto pinned font packages.
#pragma once

#include <string>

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
// The size of `text` wrapped to `constrained.width` and cut at `constrained.height`.
Size sizeWithFont(const std::string& text, const Font& font, Size constrained,
                  LineBreakMode mode = LineBreakMode::WordWrap);

}  // namespace pf::ui
