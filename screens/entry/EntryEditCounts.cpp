// Counting again around an edit: a line break always ends a word segment, so the words of a
// text are the sum of those of its paragraphs and an edit changes only the sum of the
// paragraphs it reaches into.
#include "screens/entry/EntryEditCounts.h"

#include <algorithm>

#include "platform/foundation/UTF16.h"

size_t EntryEditCounts::countWords(std::u16string_view units) {
    size_t words = 0;
    pf::UTF16::enumerateWords(pf::UTF16::toUTF8(units), [&](pf::Range) {
        ++words;
        return true;
    });
    return words;
}

void EntryEditCounts::reset(const std::u16string& units) {
    units_ = units;
    words_ = countWords(units_);
}

void EntryEditCounts::update(const std::u16string& units) {
    const size_t oldSize = units_.size(), newSize = units.size();
    const size_t shorter = std::min(oldSize, newSize);
    const size_t prefix =
        size_t(std::mismatch(units_.begin(), units_.begin() + long(shorter), units.begin()).first -
               units_.begin());
    if (prefix == oldSize && prefix == newSize) {
        return;
    }
    size_t suffix = 0;
    while (suffix < shorter - prefix &&
           units_[oldSize - 1 - suffix] == units[newSize - 1 - suffix]) {
        ++suffix;
    }
    // From just after the line break before the change to just after the one behind it: the
    // same line breaks in both texts, as they stand outside what changed.
    const size_t from = prefix == 0 ? 0 : units_.rfind(u'\n', prefix - 1) + 1;  // npos + 1 == 0
    const size_t lineBreak = units_.find(u'\n', oldSize - suffix);
    const size_t oldTo = lineBreak == std::u16string::npos ? oldSize : lineBreak + 1;
    const size_t newTo = oldTo + newSize - oldSize;
    const std::u16string_view before(units_), after(units);
    words_ = words_ - countWords(before.substr(from, oldTo - from)) +
             countWords(after.substr(from, newTo - from));
    units_ = units;
}
