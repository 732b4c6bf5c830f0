// Private to platform/ui: the laid-out text of a text view or field, with the marked text
// shown at the caret, caret rectangles, hit testing and drawing with a selection.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Range.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

class QFont;
class QTextLayout;

namespace pf::ui {

class GraphicsContext;

class TextInputLayout {
  public:
    TextInputLayout();
    ~TextInputLayout();

    // Lays out `units` in `font`, wrapped at `width` when `wrap`, with `marked` shown at
    // `markedAt`.
    void update(const std::u16string& units, const Font& font, double width, bool wrap,
                size_t markedAt, const std::string& marked);
    Size size() const { return size_; }
    // The caret before text index `index`, two points wide, in layout coordinates.
    Rect caretRect(size_t index) const;
    // The text index nearest to `point`.
    size_t indexAtPoint(Point point) const;
    void draw(GraphicsContext& context, Point origin, const Color& color, Range selection,
              bool caret) const;

  private:
    size_t toDisplay(size_t index) const {
        return index <= markedAt_ ? index : index + markedLength_;
    }
    std::unique_ptr<QTextLayout> layout_;
    // The font of the emoji runs, kept while the layout lives: see loadEmojiFont.
    std::unique_ptr<QFont> emojiFont_;
    Size size_;
    size_t markedAt_ = 0, markedLength_ = 0;
    double lineHeight_ = 0;
};

}  // namespace pf::ui
