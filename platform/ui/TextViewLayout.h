// Private to platform/ui: the laid-out text of a text view, one layout per paragraph, so that
// an edit lays out again only the paragraphs it touched and drawing visits only those in view.
// Caret rectangles, hit testing, line heights and marked text at the caret are as if the whole
// text were laid out at once, but for direction: each paragraph runs in the direction of its own
// first strong character (one without follows the paragraph before it, those before the first
// with one follow that one) and sits at that side's margin. Each line is as tall as the faces it
// draws in, fallbacks for other scripts included, and never shorter than a line of the font's
// own face.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Range.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

class QFont;
class QTextLayout;
class QTextLine;

namespace pf::ui {

class GraphicsContext;

class TextViewLayout {
  public:
    TextViewLayout();
    ~TextViewLayout();

    // Lays out `units` in `font`, wrapped at `width`, with `marked` shown at `markedAt`. Only
    // the paragraphs that differ from the last call are laid out again.
    void update(const std::u16string& units, const Font& font, double width, size_t markedAt,
                const std::string& marked);
    Size size() const { return size_; }
    // The caret before text index `index`, two points wide, in layout coordinates. An index
    // that ends a line broken without a space also starts the next: `upstream` puts the caret
    // at the end of the first.
    Rect caretRect(size_t index, bool upstream = false) const;
    // The text index nearest to `point` on the line under it; past either end of that line, the
    // line's own end on that side. `upstream`, when given, says whether the index is the end of
    // a line broken without a space (the caret belongs at that end).
    size_t indexAtPoint(Point point, bool* upstream = nullptr) const;
    // The line shown around text index `index` (as `upstream` says, as for caretRect), from its
    // first character in reading order to its last, less the space a wrapped line broke at.
    Range lineRange(size_t index, bool upstream = false) const;
    // Whether the paragraph holding text index `index` is laid out right to left.
    bool rightToLeftAt(size_t index) const;
    // The line at height `y` (the first or the last beyond them): its top and height, the
    // layout's width.
    Rect lineBox(double y) const;
    // Draws the paragraphs that reach into `area` (layout coordinates), and the caret at an
    // empty selection (placed as `upstream` says, as for caretRect).
    void draw(GraphicsContext& context, Point origin, const Color& color, Range selection,
              bool caret, bool upstream, const Rect& area) const;
    // How many paragraph layouts the last update made.
    size_t lastLaidOutParagraphs() const { return laidOut_; }

  private:
    struct Paragraph {
        size_t start = 0, length = 0;  // in the text, without the line break after it
        bool separated = false;        // a line break follows
        int own = -1;                  // its first strong character's direction, if any
        int direction = -1;            // the direction it is laid out in
        double top = 0;                // in the layout
        // Kept beside the line tops: the pass that places the paragraphs reads only this.
        double height = 0;
        // Below its top: where each line's box starts, then where the last one ends.
        std::vector<double> lineTops;
        std::unique_ptr<QTextLayout> layout;
        // The marked text shown in this paragraph, at `markedAt` (relative to its start).
        std::u16string marked;
        size_t markedAt = 0;
        double widest = 0;
        size_t end() const { return start + length; }
    };
    struct LineBox {
        double baseline;  // below the box's top
        double height;
    };

    void layOut(Paragraph& paragraph, const std::u16string& units, int direction);
    bool wantsMarked(const Paragraph& paragraph) const;
    // The paragraph holding text index `index` (a line break belongs to the one before it).
    size_t paragraphAt(size_t index) const;
    // The paragraph at height `y` (the first or the last beyond them).
    size_t paragraphAtY(double y) const;
    // The line of `paragraph` at height `y` in the layout (its first or last beyond them).
    static int lineAtY(const Paragraph& paragraph, double y);
    // Line `n` of `paragraph`: its top and height, the layout's width.
    Rect boxOfLine(const Paragraph& paragraph, int n) const;
    // The box of a line laid out (but not yet placed) in the font.
    LineBox boxOf(const QTextLine& line) const;
    // Text index `index` as a position in `paragraph`'s laid-out text, and back (a position in
    // the marked text is where it is shown).
    static int positionOf(const Paragraph& paragraph, size_t index);
    static size_t indexOf(const Paragraph& paragraph, int position);
    // Where `line` of `paragraph` starts and ends in its laid-out text, less the space it broke
    // at unless it is the paragraph's last.
    static std::pair<int, int> endsOf(const Paragraph& paragraph, const QTextLine& line);
    // The line of `paragraph` the caret at laid-out position `position` is shown on.
    static QTextLine lineShowing(const Paragraph& paragraph, int position, bool upstream);
    std::vector<Paragraph> split(const std::u16string& units, size_t from, size_t to);

    std::u16string units_;
    std::vector<Paragraph> paragraphs_;
    Font font_;
    std::unique_ptr<QFont> qfont_;
    double width_ = -1;
    double lineHeight_ = 0;  // of a line in the font's own face
    double ascent_ = 0, descent_ = 0;
    // How far the face's own letters reach above its ascent and below its descent.
    double reachAbove_ = 0, reachBelow_ = 0;
    // The font of the emoji runs, kept while the layouts live: see loadEmojiFont.
    std::unique_ptr<QFont> emojiFont_;
    std::u16string marked_;
    size_t markedAt_ = 0;
    Size size_;
    size_t laidOut_ = 0;
};

}  // namespace pf::ui
