// Private to platform/ui: attributed text handed to Qt's text layout. This is the one place
// where ranges cross between the attributed string's UTF-16 units and Qt's string positions.
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

#include "platform/ui/AttributedString.h"

namespace pf::ui {

// The font a run is drawn in: its font attribute, else the layout's default (Helvetica 12).
Font fontOfAttributes(const TextAttributes& attributes);
// The colour a run is drawn in; black without a colour attribute.
Color foregroundOfAttributes(const TextAttributes& attributes);

// A stretch of the source string (a paragraph, or a whole string for a single line) in a Qt
// layout of its own.
struct TextBlock {
    AttributedString text;  // the stretch's characters and attributes
    size_t location = 0;    // where the stretch starts in the source string
    QTextLayout layout;
    // The fonts of its emoji runs, kept while the layout lives: see loadEmojiFont.
    std::vector<QFont> emojiFonts;
    // The ascent and descent of each run's own font, by layout position.
    struct RunMetrics {
        int start, end;
        double ascent, descent;
    };
    std::vector<RunMetrics> runMetrics;

    // Source UTF-16 index <-> position in the layout's string. Qt strings are UTF-16 as
    // well, so a position is the index less the stretch's start; paragraph terminators keep
    // their place as zero-width spaces.
    int qtPosition(size_t index) const { return int(index - location); }
    size_t sourceIndex(int position) const { return location + size_t(position); }
    Range sourceRange(int start, int length) const { return {sourceIndex(start), size_t(length)}; }
};

// A line's ascent and descent in the fonts its runs are given: a fallback face that draws
// letters of another script (or emoji) declares a taller or shorter line of its own, and its
// letters stand on the line's baseline instead of moving the lines. `drawn` are Qt's, taken
// from the faces that draw the line, which those letters may reach to.
struct LineMetrics {
    double ascent = 0, descent = 0;
    double drawnAscent = 0, drawnDescent = 0;
};
LineMetrics lineMetrics(const TextBlock& block, const QTextLine& line);

// The layout string for `text`: the same UTF-16 units, paragraph terminators made zero-width.
QString layoutString(const std::u16string& text);

// A block for `range` of `source`, formatted run by run. `wrap` false keeps it on one line.
std::shared_ptr<TextBlock> makeTextBlock(const AttributedString& source, Range range,
                                         const ParagraphStyle& style, bool wrap);

}  // namespace pf::ui
