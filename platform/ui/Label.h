// Labels: text in one font and colour, on one or more lines, centred vertically in the bounds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace pf::ui {

class Label : public View {
  public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    void setHighlightedTextColor(std::optional<Color> color) { highlightedTextColor_ = color; }
    const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // 0: as many lines as fit.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    void setShadowColor(std::optional<Color> color) {
        shadowColor_ = color;
        setNeedsDisplay();
    }
    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) {
        shadowOffset_ = offset;
        setNeedsDisplay();
    }
    // Read by labels that shrink their own text to fit.
    bool adjustsFontSizeToFitWidth = false;
    double minimumFontSize = 0;

    // The rectangle the text takes inside `bounds`, centred vertically.
    Rect textRectForBounds(const Rect& bounds) const;
    Size sizeThatFits(Size size) const override;
    // The text as it is drawn in the bounds: one entry for a one-line label, else the lines
    // that fit, the last one truncated by the line-break mode when text is left over.
    std::vector<std::string> displayedLines() const;
    void drawRect(const Rect& rect) override;

  private:
    Size textSize(double width) const;
    double maxTextHeight() const;
    std::string text_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    int numberOfLines_ = 1;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
};

}  // namespace pf::ui
