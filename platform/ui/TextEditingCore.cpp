// Text editing: UTF-16 ranges, character boundaries through ICU, and host-approved edits.
#include "platform/ui/TextEditingCore.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/foundation/UTF16.h"

namespace pf::ui {

namespace {

std::unique_ptr<icu::BreakIterator> characters(const std::u16string& units,
                                               icu::UnicodeString& holder) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    holder = icu::UnicodeString(false, units.data(), int32_t(units.size()));
    it->setText(holder);
    return it;
}

}  // namespace

std::string TextEditingCore::text() const {
    return UTF16::toUTF8(units_);
}

void TextEditingCore::setText(const std::string& text) {
    units_ = UTF16::fromUTF8(text);
    selected_ = {units_.size(), 0};
    anchor_ = units_.size();
    marked_.clear();
}

size_t TextEditingCore::previousBoundary(size_t index) const {
    index = std::min(index, units_.size());
    if (index == 0)
        return 0;
    icu::UnicodeString holder;
    auto it = characters(units_, holder);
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
    auto it = characters(units_, holder);
    if (!it)
        return index + 1;
    int32_t at = it->following(int32_t(index));
    return at == icu::BreakIterator::DONE ? units_.size() : size_t(at);
}

void TextEditingCore::setSelectedRange(Range range) {
    auto onBoundary = [&](size_t i) {
        return i == 0 || i >= units_.size() || previousBoundary(i + 1) == i;
    };
    size_t start = std::min(range.location, units_.size());
    size_t end = std::min(std::max(start, range.location + range.length), units_.size());
    // Never between the halves of a surrogate pair or inside a character.
    if (!onBoundary(start))
        start = previousBoundary(start);
    if (range.length == 0)
        end = start;
    else if (!onBoundary(end))
        end = nextBoundary(end);
    selected_ = {start, end - start};
    anchor_ = start;
}

bool TextEditingCore::replace(Range range, const std::string& replacement) {
    if (range.location > units_.size() || range.end() > units_.size())
        return false;
    if (!host_.shouldChangeText(range, replacement))
        return false;
    std::u16string inserted = UTF16::fromUTF8(replacement);
    units_.replace(range.location, range.length, inserted);
    selected_ = {range.location + inserted.size(), 0};
    anchor_ = selected_.location;
    host_.selectionDidChange();
    host_.textDidChange();
    return true;
}

bool TextEditingCore::insertText(const std::string& text) {
    std::string typed = text;  // `text` may be the marked text cleared below
    bool hadMarked = !marked_.empty();
    marked_.clear();
    bool done = replace(selected_, typed);
    if (hadMarked)
        host_.markedTextDidChange();
    return done;
}

bool TextEditingCore::deleteBackward() {
    if (!marked_.empty()) {
        std::u16string m = UTF16::fromUTF8(marked_);
        m.pop_back();
        if (!m.empty() && m.back() >= 0xD800 && m.back() < 0xDC00)
            m.pop_back();  // the lead half of a pair
        setMarkedText(UTF16::toUTF8(m));
        return true;
    }
    if (selected_.length > 0)
        return replace(selected_, "");
    if (selected_.location == 0)
        return false;
    size_t start = previousBoundary(selected_.location);
    return replace({start, selected_.location - start}, "");
}

void TextEditingCore::moveLeft(bool extend) {
    if (!extend) {
        size_t to = selected_.length ? selected_.location : previousBoundary(selected_.location);
        selected_ = {to, 0};
        anchor_ = to;
    } else {
        size_t head = selected_.location == anchor_ ? selected_.end() : selected_.location;
        head = previousBoundary(head);
        selected_ = {std::min(head, anchor_), std::max(head, anchor_) - std::min(head, anchor_)};
    }
    host_.selectionDidChange();
}

void TextEditingCore::moveRight(bool extend) {
    if (!extend) {
        size_t to = selected_.length ? selected_.end() : nextBoundary(selected_.location);
        selected_ = {to, 0};
        anchor_ = to;
    } else {
        size_t head = selected_.location == anchor_ ? selected_.end() : selected_.location;
        head = nextBoundary(head);
        selected_ = {std::min(head, anchor_), std::max(head, anchor_) - std::min(head, anchor_)};
    }
    host_.selectionDidChange();
}

void TextEditingCore::selectAll() {
    selected_ = {0, units_.size()};
    anchor_ = 0;
    host_.selectionDidChange();
}

void TextEditingCore::setMarkedText(const std::string& text) {
    if (text == marked_)
        return;
    marked_ = text;
    host_.markedTextDidChange();
}

void TextEditingCore::applyInputMethod(const std::string& commit, const std::string& preedit,
                                       long replaceFrom, size_t replaceLength) {
    if (replaceLength > 0) {
        long from = long(selected_.location) + replaceFrom;
        if (from >= 0 && size_t(from) + replaceLength <= units_.size())
            selected_ = {size_t(from), replaceLength};
    }
    if (!commit.empty() || replaceLength > 0)
        insertText(commit);
    setMarkedText(preedit);
}

}  // namespace pf::ui
