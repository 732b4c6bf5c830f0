// Text layout in frames: a framesetter typesets an attributed string into lines within a width
// (wrapping, indents, spacing and truncation from each paragraph's style), suggests the size a
// range needs, and makes frames: the lines that fit in a rectangle, with their origins.
// Typeset lines are kept for the last few widths, so that drawing the same text again does
// not shape it again.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLine.h"

namespace pf::ui {

class GraphicsContext;

class TextFrame {
  public:
    const std::vector<std::shared_ptr<TextLine>>& lines() const { return lines_; }
    // Each line's origin relative to the frame rectangle's top-left corner (y down).
    const std::vector<Point>& lineOrigins() const { return origins_; }
    const Rect& rect() const { return rect_; }
    Range stringRange() const { return range_; }
    // The characters of the lines that fit.
    Range visibleStringRange() const;
    void draw(GraphicsContext& context) const;

  private:
    friend class TextFramesetter;
    Rect rect_;
    Range range_;
    std::vector<std::shared_ptr<TextLine>> lines_;
    std::vector<Point> origins_;
};

class TextFramesetter {
  public:
    explicit TextFramesetter(AttributedString text);
    const AttributedString& attributedString() const { return text_; }

    // The size the lines of `range` that fit in `constraints` take, and those lines' characters
    // in `fitRange`. A range of length 0 runs to the end of the string.
    Size suggestFrameSize(Range range, Size constraints, Range* fitRange = nullptr) const;
    std::shared_ptr<TextFrame> createFrame(Range range, const Rect& rect) const;

    // How often text was typeset (reuse of a cached typesetting does not count).
    int typesetCount() const;

    struct PlacedLine {
        std::shared_ptr<TextLine> line;
        Point origin;
        double indent = 0;
        double bottom = 0;  // of the line's box, below the frame's top
    };

  private:
    struct Typeset {
        Range range;
        double width;
        std::vector<PlacedLine> lines;
    };
    Range resolve(Range range) const;
    std::shared_ptr<const Typeset> typeset(Range range, double width) const;
    void typesetParagraph(Range paragraph, double width, double& y,
                          std::vector<PlacedLine>& out) const;

    AttributedString text_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const Typeset>> cache_;
    mutable int typesetCount_ = 0;
};

}  // namespace pf::ui
