// Text editing: UTF-16 ranges, character and word boundaries through ICU, host-approved edits
// and their undo.
#include "platform/ui/TextEditingCore.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/TextDirection.h"
#include "platform/ui/UndoManager.h"

namespace pf::ui {

namespace {

// Keeps the text as UTF-16 units with a selection, and turns typing, deletion, caret moves,
// presses and input-method text into changes of them. Edits go through replace(), which asks the
// host, changes the units, records the undo step and then notifies; applyRecord plays steps back
// without asking. anchor_ is the fixed end of the selection and head() the moving one, while
// upstream_ says which line a caret at a line's edge belongs to. Neighbouring keystrokes gather in
// typing_ until the selection moves, a pause passes or another step is registered.
std::unique_ptr<icu::BreakIterator> breaks(const std::u16string& units, icu::UnicodeString& holder,
                                           bool words) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
              : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Callers take null as "no boundaries known" and fall back to single units or empty results.
    if (U_FAILURE(status))
        return nullptr;
    // This constructor aliases the units instead of copying them, and the iterator refers to the
    // holder. Both must therefore outlive the iterator and stay unchanged, which is why the caller
    // supplies the holder.
    holder = icu::UnicodeString(false, units.data(), int32_t(units.size()));
    it->setText(holder);
    return it;
}

// The word segments of the text (letters, digits, ideographs), as [start, end) pairs.
std::vector<Range> wordSegments(const std::u16string& units) {
    std::vector<Range> words;
    icu::UnicodeString holder;
    auto it = breaks(units, holder, true);
    if (!it)
        return words;
    int32_t start = it->first();
    // Spaces and punctuation have the status UBRK_WORD_NONE and are left out. "Hi, you" gives {0,
    // 2} and {4, 3}, stored as location and length.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        if (it->getRuleStatus() != UBRK_WORD_NONE)
            words.push_back({size_t(start), size_t(end - start)});
    return words;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028;
}

}  // namespace

// One edit as undo sees it: at `location`, `inserted` replaced `removed`; `before` is the
// selection the edit started from.
struct TextEditingCore::Record {
    size_t location = 0;
    std::u16string removed, inserted;
    Range before;
    Edit edit = Edit::Other;
};

// Without line layout a whole paragraph serves as the line. core_ is null before a core is
// attached and after it is destroyed.
Range TextEditingCore::Host::lineAt(size_t index, bool) {
    return core_ ? core_->paragraphAt(index) : Range{};
}

bool TextEditingCore::Host::rightToLeftAt(size_t index) {
    return core_ && core_->rightToLeftAt(index);
}

// With no lines to step through, up goes to the start of the text and down to its end.
size_t TextEditingCore::Host::indexOnLine(size_t index, int lines, bool& upstream) {
    upstream = false;
    if (!core_)
        return index;
    return lines < 0 ? 0 : core_->units().size();
}

// Undo steps hold self_ weakly and reach the core through the pointer in it, so a step that
// outlives the core does nothing. The host must outlive the core, as the destructor still calls
// it.
TextEditingCore::TextEditingCore(Host& host)
    : host_(host), self_(std::make_shared<TextEditingCore*>(this)) {
    host_.core_ = this;
}

TextEditingCore::~TextEditingCore() {
    // The steps of a text that is gone can do nothing; they leave the stacks with it.
    if (auto* undo = host_.editUndoManager())
        undo->removeAllActionsWithTarget(this);
    host_.core_ = nullptr;
}

std::string TextEditingCore::text() const {
    return UTF16::toUTF8(units_);
}

std::string TextEditingCore::selectedText() const {
    return UTF16::toUTF8(units_.substr(selected_.location, selected_.length));
}

// Replaces everything without asking or notifying the host. Recorded steps hold offsets into the
// old text, so they are dropped.
void TextEditingCore::setText(const std::string& text) {
    units_ = UTF16::fromUTF8(text);
    selected_ = {units_.size(), 0};
    anchor_ = units_.size();
    upstream_ = false;
    marked_.clear();
    typing_.reset();
    if (auto* undo = host_.editUndoManager())
        undo->removeAllActionsWithTarget(this);
}

// The nearest character boundary strictly before index. For "a" followed by a two-unit emoji, 3
// gives 1. Callers test whether i is itself a boundary by asking for previousBoundary(i + 1) == i.
size_t TextEditingCore::previousBoundary(size_t index) const {
    index = std::min(index, units_.size());
    if (index == 0)
        return 0;
    icu::UnicodeString holder;
    auto it = breaks(units_, holder, false);
    if (!it)
        return index - 1;
    // Walked from the start: ICU's preceding() first moves an offset inside a surrogate pair
    // to the pair's start, which would skip a character.
    size_t last = 0;
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE && size_t(b) < index;
         b = it->next())
        last = size_t(b);
    return last;
}

size_t TextEditingCore::nextBoundary(size_t index) const {
    if (index >= units_.size())
        return units_.size();
    icu::UnicodeString holder;
    auto it = breaks(units_, holder, false);
    if (!it)
        return index + 1;
    // following() gives the first boundary strictly after the index, so the caret always advances.
    int32_t at = it->following(int32_t(index));
    return at == icu::BreakIterator::DONE ? units_.size() : size_t(at);
}

// From inside a word this is its own start, from a word's start that of the word before: in "one
// two", 5 gives 4 and 4 gives 0.
size_t TextEditingCore::previousWordStart(size_t index) const {
    size_t to = 0;
    for (const Range& word : wordSegments(units_))
        if (word.location < index)
            to = word.location;
    return to;
}

// Skips a word that ends exactly at index: in "one two", 1 gives 3 and 3 gives 7. Past the last
// word it is the end of the text.
size_t TextEditingCore::nextWordEnd(size_t index) const {
    for (const Range& word : wordSegments(units_))
        if (word.end() > index)
            return word.end();
    return units_.size();
}

// The range leaves out the line break. An index on a break belongs to the paragraph it ends: in
// "ab\ncd", 2 gives {0, 2} and 3 gives {3, 2}.
Range TextEditingCore::paragraphAt(size_t index) const {
    index = std::min(index, units_.size());
    size_t start = index, end = index;
    while (start > 0 && !isLineBreak(units_[start - 1]))
        --start;
    while (end < units_.size() && !isLineBreak(units_[end]))
        ++end;
    return {start, end - start};
}

// Unlike wordSegments this returns whatever segment is there, spaces and punctuation included, so
// a double press on a space selects that.
Range TextEditingCore::wordAt(size_t index) const {
    if (units_.empty())
        return {0, 0};
    // A press past the end takes the last segment.
    index = std::min(index, units_.size() - 1);
    icu::UnicodeString holder;
    auto it = breaks(units_, holder, true);
    if (!it)
        return {index, 0};
    // Stepping to the boundary after index and back one brackets the segment: in "one two", 5
    // gives 7, then 4, so {4, 3}.
    int32_t end = it->following(int32_t(index));
    int32_t start = it->previous();
    if (end == icu::BreakIterator::DONE || start == icu::BreakIterator::DONE)
        return {index, 0};
    return {size_t(start), size_t(end - start)};
}

bool TextEditingCore::rightToLeftAt(size_t index) const {
    // p.location - 1 is the break that ends the paragraph before, so each step goes back one
    // paragraph and the loop ends at location 0. An empty new paragraph thus keeps the direction
    // of the text above it.
    const std::u16string_view units(units_);
    // The paragraph's own first strong character, else that of the nearest paragraph before it
    // with one, else the text's first.
    for (Range p = paragraphAt(index);; p = paragraphAt(p.location - 1)) {
        const TextDirection direction = firstStrongDirection(units.substr(p.location, p.length));
        if (direction != TextDirection::Neutral)
            return direction == TextDirection::RightToLeft;
        if (p.location == 0)
            break;
    }
    return firstStrongDirection(units) == TextDirection::RightToLeft;
}

size_t TextEditingCore::head() const {
    return selected_.location == anchor_ ? selected_.end() : selected_.location;
}

// Clears upstream_, so callers that need it set it afterwards. It neither notifies the host nor
// ends a typing run; selectionMoved does both.
void TextEditingCore::setSelection(size_t anchor, size_t head) {
    anchor_ = anchor;
    upstream_ = false;
    selected_ = {std::min(anchor, head), std::max(anchor, head) - std::min(anchor, head)};
}

void TextEditingCore::selectionMoved() {
    typing_.reset();
    host_.selectionDidChange();
}

void TextEditingCore::setSelectedRange(Range range) {
    auto onBoundary = [&](size_t i) {
        return i == 0 || i >= units_.size() || previousBoundary(i + 1) == i;
    };
    size_t start = std::min(range.location, units_.size());
    // A location past the end, or a sum that wraps round, leaves the range empty at start.
    size_t end = std::min(std::max(start, range.location + range.length), units_.size());
    // Never between the halves of a surrogate pair or inside a character.
    if (!onBoundary(start))
        start = previousBoundary(start);
    // A caret stays a caret; a real range instead grows outwards to whole characters at both ends.
    if (range.length == 0)
        end = start;
    else if (!onBoundary(end))
        end = nextBoundary(end);
    selected_ = {start, end - start};
    anchor_ = start;
    upstream_ = false;
    typing_.reset();
}

// Returns false with the text untouched when the range does not fit or the host refuses.
bool TextEditingCore::replace(Range range, const std::string& replacement, Edit edit) {
    if (range.location > units_.size() || range.end() > units_.size())
        return false;
    if (!host_.shouldChangeText(range, replacement))
        return false;
    std::u16string inserted = UTF16::fromUTF8(replacement);
    // Copied before the units change, as undo has to put it back.
    std::u16string removed = units_.substr(range.location, range.length);
    Range before = selected_;
    units_.replace(range.location, range.length, inserted);
    selected_ = {range.location + inserted.size(), 0};
    anchor_ = selected_.location;
    upstream_ = false;
    // After the change, because recordUndo reads the inserted text back from units_, and before
    // the host is told, so that its callbacks find text, selection and undo in agreement.
    recordUndo(range, removed, inserted.size(), before, edit);
    host_.selectionDidChange();
    host_.textDidChange();
    return true;
}

void TextEditingCore::recordUndo(Range range, const std::u16string& removed, size_t inserted,
                                 Range before, Edit edit) {
    UndoManager* undo = host_.editUndoManager();
    // While a step is being played back, edits made by the host's callbacks are not recorded;
    // applyRecord registers the reverse itself.
    if (!undo || undo->isUndoing() || undo->isRedoing())
        return;
    std::u16string added = units_.substr(range.location, inserted);
    double now = Clock::uptime();
    // Extends the open step only if nothing else was registered since and the last keystroke is
    // recent enough. typingAt_ moves with each key, so the pause is measured between keys, not
    // from the start of the run.
    bool gathers = (edit == Edit::Typing || edit == Edit::Deleting) && typing_ &&
                   undo->changeCount() == typingChange_ && now - typingAt_ < kTypingPause;
    if (gathers) {
        // The same record is held by the registered undo step, so changing it here changes what
        // that step will do.
        Record& r = *typing_;
        size_t typedEnd = r.location + r.inserted.size();
        // With "ab" typed at 5, typedEnd is 7; a "c" inserted at 7 makes the record "abc".
        if (range.length == 0 && range.location == typedEnd) {
            r.inserted += added;  // typing on
        } else if (inserted == 0 && range.end() == typedEnd && range.location >= r.location) {
            // Deleting [6, 7) after "ab" was typed at 5 leaves "a" in the record, so undo never
            // brings back text typed and deleted within the run.
            r.inserted.erase(range.location - r.location);  // deleting what was just typed
        } else if (inserted == 0 && range.end() == typedEnd) {
            // Deleting past the start of what was typed takes text that was there before.
            r.removed = removed.substr(0, r.location - range.location) + r.removed;
            r.inserted.clear();
            r.location = range.location;
        } else if (inserted == 0 && range.location == typedEnd) {
            r.removed += removed;  // forward deletion after the typed text
        } else {
            // An edit elsewhere starts a step of its own.
            gathers = false;
        }
    }
    if (gathers) {
        typingAt_ = now;
        return;
    }
    auto record = std::make_shared<Record>();
    record->location = range.location;
    record->removed = removed;
    record->inserted = added;
    record->before = before;
    record->edit = edit;
    std::weak_ptr<TextEditingCore*> self = self_;
    undo->registerUndo(this, [self, record] {
        if (auto core = self.lock())
            (*core)->applyRecord(record, true);
    });
    switch (edit) {
        case Edit::Typing:
            undo->setActionName("Typing");
            break;
        case Edit::Deleting:
            undo->setActionName("Delete");
            break;
        case Edit::Paste:
            undo->setActionName("Paste");
            break;
        case Edit::Cut:
            undo->setActionName("Cut");
            break;
        case Edit::Other:
            break;
    }
    // Paste, cut and other edits leave no open record, so typing after them begins a new step.
    bool gathering = edit == Edit::Typing || edit == Edit::Deleting;
    typing_ = gathering ? record : nullptr;
    // Read after registering, so the step just added does not count as a foreign one.
    typingChange_ = undo->changeCount();
    typingAt_ = now;
}

// Works both ways by swapping the two texts: if "dog" replaced "cat" at 4, undo puts "cat" over
// [4, 7) and registers a record that puts "dog" back. The host is told afterwards but not asked.
void TextEditingCore::applyRecord(const std::shared_ptr<Record>& record, bool undoing) {
    // Undoing puts back what was removed and the selection the edit started from; the step
    // that redoes it is registered as the reverse of this one.
    size_t length = record->inserted.size();
    // A step that no longer fits the text is skipped and registers no reverse.
    if (record->location + length > units_.size())
        return;
    // Becomes the `before` of the reverse record, so redoing leaves the caret behind the text it
    // puts back.
    Range after = {record->location + length, 0};
    units_.replace(record->location, length, record->removed);
    marked_.clear();
    typing_.reset();
    auto reverse = std::make_shared<Record>();
    reverse->location = record->location;
    reverse->removed = record->inserted;
    reverse->inserted = record->removed;
    reverse->before = after;
    reverse->edit = record->edit;
    Range restore = record->before;
    // The saved selection may reach beyond the restored text; the caret then goes behind what was
    // put back.
    if (restore.end() > units_.size())
        restore = {record->location + record->removed.size(), 0};
    selected_ = restore;
    anchor_ = restore.location;
    upstream_ = false;
    if (auto* undo = host_.editUndoManager()) {
        std::weak_ptr<TextEditingCore*> self = self_;
        undo->registerUndo(this, [self, reverse, undoing] {
            if (auto core = self.lock())
                (*core)->applyRecord(reverse, !undoing);
        });
    }
    host_.selectionDidChange();
    host_.textDidChange();
}

bool TextEditingCore::insertText(const std::string& text, Edit edit) {
    std::string typed = text;  // `text` may be the marked text cleared below
    bool hadMarked = !marked_.empty();
    // The composition ends before the host is asked about the edit, and the host hears of that
    // even if it refuses.
    marked_.clear();
    bool done = replace(selected_, typed, edit);
    if (hadMarked)
        host_.markedTextDidChange();
    return done;
}

// During a composition just the marked text shrinks; the text itself and its undo steps stay as
// they are.
bool TextEditingCore::deleteBackward(bool word) {
    if (!marked_.empty()) {
        std::u16string m = UTF16::fromUTF8(marked_);
        m.pop_back();
        // Removing the trail half of a surrogate pair leaves a lead half (0xD800 to 0xDBFF), which
        // cannot stand alone in UTF-8.
        if (!m.empty() && m.back() >= 0xD800 && m.back() < 0xDC00)
            m.pop_back();  // the lead half of a pair
        setMarkedText(UTF16::toUTF8(m));
        return true;
    }
    if (selected_.length > 0)
        return replace(selected_, "", Edit::Deleting);
    if (selected_.location == 0)
        return false;
    size_t start =
        word ? previousWordStart(selected_.location) : previousBoundary(selected_.location);
    return replace({start, selected_.location - start}, "", Edit::Deleting);
}

bool TextEditingCore::deleteForward(bool word) {
    if (!marked_.empty())
        return true;  // the input method owns the composition
    if (selected_.length > 0)
        return replace(selected_, "", Edit::Deleting);
    if (selected_.location >= units_.size())
        return false;
    // Both searches give a position after the caret, so the range is never empty here.
    size_t end = word ? nextWordEnd(selected_.location) : nextBoundary(selected_.location);
    return replace({selected_.location, end - selected_.location}, "", Edit::Deleting);
}

void TextEditingCore::move(Move to, bool extend) {
    size_t from = head();
    bool collapsedMove = !extend && selected_.length > 0;
    if (to == Move::Left || to == Move::Right || to == Move::WordLeft || to == Move::WordRight) {
        // Left and right are directions on screen. In right-to-left text the comparison flips
        // them, so Right moves towards the start of the text.
        bool forward = (to == Move::Right || to == Move::WordRight) != host_.rightToLeftAt(from);
        bool word = to == Move::WordLeft || to == Move::WordRight;
        size_t at;
        // With [2, 5) selected in left-to-right text, Right puts the caret at 5 and Left at 2.
        // Word moves start from the head instead.
        if (collapsedMove && !word)
            at = forward ? selected_.end() : selected_.location;  // to that end of the selection
        else if (word)
            at = forward ? nextWordEnd(from) : previousWordStart(from);
        else
            at = forward ? nextBoundary(from) : previousBoundary(from);
        setSelection(extend ? anchor_ : at, at);
        selectionMoved();
        return;
    }
    size_t at = from;
    // End keeps the caret at the end of the line it acted on, also where that is the next
    // line's start.
    bool upstream = false;
    switch (to) {
        case Move::LineStart:
            // upstream_ tells the host which of two lines is meant when the caret sits where one
            // ends and the next begins.
            at = host_.lineAt(from, upstream_).location;
            break;
        case Move::LineEnd:
            at = host_.lineAt(from, upstream_).end();
            upstream = true;
            break;
        case Move::Start:
            at = 0;
            break;
        case Move::End:
            at = units_.size();
            break;
        case Move::Up:
        case Move::Down:
            // Passed in with the caret's present side and handed back by the host with the side
            // for the new position.
            upstream = upstream_;
            at = host_.indexOnLine(from, to == Move::Up ? -1 : 1, upstream);
            break;
        default:
            break;
    }
    at = std::min(at, units_.size());
    setSelection(extend ? anchor_ : at, at);
    // Must follow setSelection, which clears it.
    upstream_ = upstream;
    selectionMoved();
}

void TextEditingCore::selectAll() {
    selected_ = {0, units_.size()};
    anchor_ = 0;
    upstream_ = false;
    selectionMoved();
}

void TextEditingCore::selectAt(size_t index, int clicks, bool extend, bool upstream) {
    index = std::min(index, units_.size());
    // An index inside a character moves back to that character's start.
    if (index > 0 && index < units_.size() && previousBoundary(index + 1) != index)
        index = previousBoundary(index);
    // A fourth press still selects the paragraph. The count is kept for dragTo.
    clicks_ = std::clamp(clicks, 1, 3);
    if (clicks_ == 1) {
        setSelection(extend ? anchor_ : index, index);
        upstream_ = upstream;
        // pressed_ is what dragTo keeps selected while the pointer moves.
        pressed_ = {index, 0};
    } else {
        pressed_ = clicks_ == 2 ? wordAt(index) : paragraphAt(index);
        setSelection(pressed_.location, pressed_.end());
    }
    selectionMoved();
}

// Continues the press begun by selectAt and depends on the clicks_, anchor_ and pressed_ it left.
void TextEditingCore::dragTo(size_t index, bool upstream) {
    index = std::min(index, units_.size());
    if (index > 0 && index < units_.size() && previousBoundary(index + 1) != index)
        index = previousBoundary(index);
    if (clicks_ == 1) {
        setSelection(anchor_, index);
        upstream_ = upstream;
    } else {
        // Dragging after a double or triple press selects whole words or paragraphs.
        Range unit = clicks_ == 2 ? wordAt(index) : paragraphAt(index);
        // The pressed unit stays selected on either side. With "two" pressed in "one two three",
        // dragging to 1 selects from 7 back to 0, and dragging to 9 selects from 4 to 13.
        if (index < pressed_.location)
            setSelection(pressed_.end(), unit.location);
        else
            setSelection(pressed_.location, std::max(unit.end(), pressed_.end()));
    }
    selectionMoved();
}

// Marked text is kept apart from units_ and enters them only through insertText. An unchanged
// value does not notify the host again.
void TextEditingCore::setMarkedText(const std::string& text) {
    if (text == marked_)
        return;
    marked_ = text;
    upstream_ = false;
    host_.markedTextDidChange();
}

// The steps run in this order: choose the range to replace, put in the commit, then show the new
// preedit. The preedit comes last because insertText clears the marked text.
void TextEditingCore::applyInputMethod(const std::string& commit, const std::string& preedit,
                                       long replaceFrom, size_t replaceLength) {
    if (replaceLength > 0) {
        // Counted from the start of the selection: a caret at 10 with -3 and a length of 3 covers
        // [7, 10). Signed, so a start before the text is noticed and the selection is left alone.
        long from = long(selected_.location) + replaceFrom;
        if (from >= 0 && size_t(from) + replaceLength <= units_.size())
            selected_ = {size_t(from), replaceLength};
    }
    // An empty commit still runs when a range was given, which deletes that range.
    if (!commit.empty() || replaceLength > 0)
        insertText(commit);
    setMarkedText(preedit);
}

}  // namespace pf::ui
