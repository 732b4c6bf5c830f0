// The editing model shared by text views and text fields: UTF-16 text with a selected range,
// marked (uncommitted) input-method text, and edits that ask the host first. Every change the
// user makes goes through replace(), so the host's should-change answer is final and the
// order of its calls is always: should change, then did change selection, then did change.
#pragma once

#include <string>

#include "platform/foundation/Range.h"

namespace pf::ui {

class TextEditingCore {
  public:
    class Host {
      public:
        virtual ~Host() = default;
        virtual bool shouldChangeText(Range range, const std::string& replacement) = 0;
        virtual void selectionDidChange() = 0;
        virtual void textDidChange() = 0;
        virtual void markedTextDidChange() {}
    };

    explicit TextEditingCore(Host& host) : host_(host) {}

    std::string text() const;
    const std::u16string& units() const { return units_; }
    // Sets the text without asking the host; the caret goes to the end.
    void setText(const std::string& text);
    Range selectedRange() const { return selected_; }
    // Clamped to the text and widened to whole characters; no host call.
    void setSelectedRange(Range range);

    // A user edit of `range` (UTF-16) to `replacement`: asks the host, and on yes replaces,
    // puts the caret after the new text and tells the host. False when refused.
    bool replace(Range range, const std::string& replacement);
    // Typing: replaces the marked text, else the selection.
    bool insertText(const std::string& text);
    // The selection, or the whole character (emoji, base with combining marks) before the
    // caret.
    bool deleteBackward();
    // Moves the caret a whole character; with `extend` grows the selection instead.
    void moveLeft(bool extend = false);
    void moveRight(bool extend = false);
    void selectAll();

    // Input-method composition shown at the caret but not yet part of the text.
    const std::string& markedText() const { return marked_; }
    void setMarkedText(const std::string& text);
    // A whole input-method event: `replaceLength` units from `replaceFrom` (relative to the
    // caret) are replaced by `commit`, then `preedit` becomes the marked text.
    void applyInputMethod(const std::string& commit, const std::string& preedit,
                          long replaceFrom = 0, size_t replaceLength = 0);

    // The start of the character boundary at or before / after `index`.
    size_t previousBoundary(size_t index) const;
    size_t nextBoundary(size_t index) const;

  private:
    Host& host_;
    std::u16string units_;
    Range selected_;
    std::string marked_;
    size_t anchor_ = 0;
};

}  // namespace pf::ui
