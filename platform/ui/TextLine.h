// Lines of laid-out text: metrics, runs of equal attributes with their positions, hit testing,
// truncation with a token, and drawing at an origin on the baseline. Coordinates run in points
// with y down; a line's origin is the start of its baseline.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/AttributedString.h"

namespace pf::ui {

class GraphicsContext;
struct TextBlock;

enum class TruncationType { Start = 0, End = 1, Middle = 2 };

// A stretch of a line with one set of attributes.
struct TextRun {
    Range stringRange;
    TextAttributes attributes;
    double offset = 0;  // from the line origin to the run's first glyph
    double typographicWidth = 0;
    double ascent = 0, descent = 0;  // of the run's font
};

class TextLine {
  public:
    // `text` on one line, however long.
    static std::shared_ptr<TextLine> create(const AttributedString& text);

    // The characters of the source string the line shows.
    Range stringRange() const { return range_; }
    // In the fonts the line's runs are given: letters a fallback face draws (another script,
    // emoji) keep the line's height and baseline.
    double ascent() const;
    double descent() const;
    // How far above and below the origin the faces that draw the line declare it: past ascent()
    // and descent() where a fallback face declares a taller line than the fonts.
    double drawnAscent() const;
    double drawnDescent() const;
    double leading() const;
    // The advance of the whole line, trailing white space included.
    double typographicWidth() const;
    double trailingWhitespaceWidth() const;
    // The box the glyphs cover, relative to the origin (y down).
    Rect imageBounds() const;
    std::vector<TextRun> runs() const;

    // The distance from the origin to the caret before `index` (a source index).
    double offsetForStringIndex(size_t index) const;
    // The source index of the caret position nearest to `position` (relative to the origin).
    size_t stringIndexForPosition(Point position) const;

    // The line cut to `width` with `token` where text was left out; the line itself when it
    // fits; nullptr when not even the token fits.
    std::shared_ptr<TextLine> truncatedLine(double width, TruncationType type,
                                            const TextLine& token) const;

    // Draws the line with its origin at `origin` in the context's coordinates.
    void draw(GraphicsContext& context, Point origin) const;

    // The line's own text and attributes (for truncated lines, with the token).
    const AttributedString& attributedString() const;

    // Lines are made by create() or by a frame.
    TextLine(std::shared_ptr<TextBlock> block, int lineIndex, Range range);

  private:
    double alignmentOffset() const;
    std::shared_ptr<TextBlock> block_;
    int lineIndex_;
    Range range_;
};

}  // namespace pf::ui
