// The editing model shared by text views and text fields: UTF-16 text with a selected range,
// marked (uncommitted) input-method text, and edits that ask the host first. Every change the
// user makes goes through replace(), so the host's should-change answer is final and the
// order of its calls is always: should change, then did change selection, then did change.
// Edits register their undo with the host's undo manager; typing gathers into one step until
// a pause, a selection change or another kind of edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Range.h"

namespace pf::ui {

class UndoManager;

class TextEditingCore {
  public:
    class Host {
      public:
        virtual ~Host() = default;
        virtual bool shouldChangeText(Range range, const std::string& replacement) = 0;
        virtual void selectionDidChange() = 0;
        virtual void textDidChange() = 0;
        virtual void markedTextDidChange() {}
        virtual UndoManager* editUndoManager() { return nullptr; }
        // The start and end of the line shown around `index` (the line it ends, when
        // `upstream`: see caretUpstream); the paragraph when the host has no lines of its own.
        virtual Range lineAt(size_t index, bool upstream);
        // The index on the line above (`lines` < 0) or below the caret at `index` (shown as
        // `upstream` says); the start or end of the text when there is no such line. `upstream`
        // becomes whether the answer is shown at the end of the line it ends.
        virtual size_t indexOnLine(size_t index, int lines, bool& upstream);
        // Whether the paragraph around `index` is shown right to left; the editor's own rule
        // when the host lays out no paragraphs of its own.
        virtual bool rightToLeftAt(size_t index);

      private:
        friend class TextEditingCore;
        TextEditingCore* core_ = nullptr;
    };

    // How an edit came about, for undo: typing and deleting gather into one step.
    enum class Edit { Typing, Deleting, Paste, Cut, Other };
    // Where a caret movement goes.
    enum class Move { Left, Right, WordLeft, WordRight, LineStart, LineEnd, Start, End, Up, Down };

    // Typing after this many seconds of quiet starts a new undo step.
    static constexpr double kTypingPause = 1.5;

    explicit TextEditingCore(Host& host);
    ~TextEditingCore();
    TextEditingCore(const TextEditingCore&) = delete;
    TextEditingCore& operator=(const TextEditingCore&) = delete;

    std::string text() const;
    const std::u16string& units() const { return units_; }
    // Sets the text without asking the host; the caret goes to the end and earlier edits can
    // no longer be undone.
    void setText(const std::string& text);
    Range selectedRange() const { return selected_; }
    // Whether a caret at `index` is shown at the end of the line that index ends, rather than
    // at the start of the next (the two are one index where a line breaks without a space):
    // so after End, Up or Down to a line's end and a click past it, until any other move or
    // edit. Only the selection's moving end has one.
    bool caretUpstream(size_t index) const { return upstream_ && index == head(); }
    std::string selectedText() const;
    // Clamped to the text and widened to whole characters; no host call.
    void setSelectedRange(Range range);

    // A user edit of `range` (UTF-16) to `replacement`: asks the host, and on yes replaces,
    // puts the caret after the new text and tells the host. False when refused.
    bool replace(Range range, const std::string& replacement, Edit edit = Edit::Other);
    // Typing: replaces the marked text, else the selection.
    bool insertText(const std::string& text, Edit edit = Edit::Typing);
    // The selection, or the whole character (emoji, base with combining marks) before the
    // caret; `word` takes back to the start of the word instead.
    bool deleteBackward(bool word = false);
    // The selection, or the character or word after the caret.
    bool deleteForward(bool word = false);
    // Moves the caret; with `extend` moves the selection's moving end instead. Left and right
    // follow the paragraph's direction as the host shows it: in right-to-left text, left goes
    // forward.
    void move(Move to, bool extend = false);
    void moveLeft(bool extend = false) { move(Move::Left, extend); }
    void moveRight(bool extend = false) { move(Move::Right, extend); }
    void selectAll();
    // Mouse selection: a press puts the caret (or, with `extend`, moves the moving end); a
    // drag moves the moving end; a double press selects the word, a triple the paragraph.
    // `upstream`: the point was past the end of the line `index` ends.
    void selectAt(size_t index, int clicks, bool extend = false, bool upstream = false);
    void dragTo(size_t index, bool upstream = false);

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
    // The start of the word before `index`, and the end of the word after it.
    size_t previousWordStart(size_t index) const;
    size_t nextWordEnd(size_t index) const;
    // The paragraph (without its line break) around `index`.
    Range paragraphAt(size_t index) const;
    // The word (or run of spaces or punctuation) around `index`.
    Range wordAt(size_t index) const;
    // Whether the paragraph around `index` runs right to left: as its first strong character,
    // else as the nearest paragraph before it with one, else as the text's first.
    bool rightToLeftAt(size_t index) const;

  private:
    struct Record;
    size_t head() const;
    void setSelection(size_t anchor, size_t head);
    void selectionMoved();
    void recordUndo(Range range, const std::u16string& removed, size_t inserted, Range before,
                    Edit edit);
    void applyRecord(const std::shared_ptr<Record>& record, bool undoing);

    Host& host_;
    std::u16string units_;
    Range selected_;
    std::string marked_;
    size_t anchor_ = 0;
    bool upstream_ = false;  // see caretUpstream
    int clicks_ = 1;         // what the last press selected by: characters, words or paragraphs
    Range pressed_;          // the word or paragraph the last multiple press selected
    // The undo step typing is adding to, while nothing else came in between.
    std::shared_ptr<Record> typing_;
    uint64_t typingChange_ = 0;
    double typingAt_ = 0;
    std::shared_ptr<TextEditingCore*> self_;
};

}  // namespace pf::ui
