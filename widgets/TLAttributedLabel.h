// A label that lays out and draws an attributed string, so that parts of one label carry their
// own font, colour or weight: vertical alignment, insets, leading, auto-shrink, shadow,
// highlight, per-line truncation with "…", run backgrounds and strike-outs. Typesetting is
// cached and redone only after the text or the text colour changed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFramesetter.h"

// Custom run attributes the label draws.
inline constexpr const char* kTLBackgroundFillColorAttributeName = "TLBackgroundFillColor";
inline constexpr const char* kTLBackgroundStrokeColorAttributeName = "TLBackgroundStrokeColor";
inline constexpr const char* kTLBackgroundLineWidthAttributeName = "TLBackgroundLineWidth";
inline constexpr const char* kTLBackgroundCornerRadiusAttributeName = "TLBackgroundCornerRadius";
inline constexpr const char* kTLStrikeOutAttributeName = "TLStrikeOutAttribute";

class TLAttributedLabel : public pf::ui::Label {
  public:
    using AttributedString = pf::ui::AttributedString;
    using Configure = std::function<AttributedString(AttributedString)>;
    enum VerticalAlignment {
        kVerticalAlignmentCenter = 0,
        kVerticalAlignmentTop = 1,
        kVerticalAlignmentBottom = 2
    };

    explicit TLAttributedLabel(const pf::Rect& frame = {});

    // Plain text takes the label's attributes over its whole length.
    void setText(const std::string& text) { setText(text, nullptr); }
    void setText(const AttributedString& text);
    // The text with the label's attributes (replacing its own for the same keys), passed
    // through `configure` when given.
    void setText(const std::string& text, const Configure& configure);
    void setText(const AttributedString& text, const Configure& configure);

    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    // Stores the text only when it differs; each change is announced once.
    void setAttributedText(std::optional<AttributedString> text);
    void setAttributedTextObserver(std::function<void()> observer) {
        attributedTextObserver_ = std::move(observer);
    }
    int attributedTextChangeCount() const { return attributedTextChanges_; }

    // Black when none was set.
    pf::ui::Color textColor() const { return textColor_.value_or(pf::ui::Color::black()); }
    void setTextColor(std::optional<pf::ui::Color> color);
    void setHighlighted(bool highlighted);

    int verticalAlignment = kVerticalAlignmentCenter;
    pf::ui::EdgeInsets textInsets;
    double leading = 0;
    double lineHeightMultiple = 0;
    double firstLineIndent = 0;
    double shadowRadius = 0;

    // The text with runs coloured "from context" given the text colour.
    const AttributedString& renderedAttributedText();
    // Rebuilt after a change of text or text colour; framesetterBuildCount() counts rebuilds.
    std::shared_ptr<pf::ui::TextFramesetter> framesetter();
    int framesetterBuildCount() const { return framesetterBuilds_; }

    pf::Rect textRectForBounds(const pf::Rect& bounds, int numberOfLines);
    void drawTextInRect(const pf::Rect& rect);
    // The lines drawn in the bounds, the last one truncated when text is left out.
    std::vector<std::shared_ptr<pf::ui::TextLine>> shownLines();
    void drawRect(const pf::Rect& rect) override;
    pf::Size sizeThatFits(pf::Size size) const override;

  private:
    pf::ui::TextAttributes labelAttributes() const;
    void setNeedsFramesetter();
    std::shared_ptr<pf::ui::TextFramesetter> highlightFramesetter();
    std::shared_ptr<pf::ui::TextFramesetter> shrunkFramesetter(
        const std::shared_ptr<pf::ui::TextFramesetter>& framesetter);
    pf::Rect textRect(const pf::ui::TextFramesetter& framesetter, const pf::Rect& bounds) const;
    void drawFrame(const pf::ui::TextFrame& frame,
                   const std::vector<std::shared_ptr<pf::ui::TextLine>>& lines);
    std::shared_ptr<pf::ui::TextLine> shownLine(const pf::ui::TextFrame& frame, size_t index,
                                                size_t count, const AttributedString& source,
                                                pf::Range range) const;
    size_t shownLineCount(const pf::ui::TextFrame& frame) const;
    void drawBackgrounds(const pf::ui::TextFrame& frame);
    void drawStrikeOuts(const pf::ui::TextFrame& frame, size_t lineCount);

    std::optional<AttributedString> attributedText_;
    std::optional<AttributedString> renderedAttributedText_;
    std::optional<pf::ui::Color> textColor_;
    std::shared_ptr<pf::ui::TextFramesetter> framesetter_, highlightFramesetter_;
    bool needsFramesetter_ = true;
    std::mutex framesetterLock_;
    int framesetterBuilds_ = 0;
    int attributedTextChanges_ = 0;
    std::function<void()> attributedTextObserver_;
};
