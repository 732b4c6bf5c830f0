#include "VLCore/Text/MentionScanner.h"

#include <string_view>

#include <unicode/utf16.h>

#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSigns.h"

namespace {

constexpr int32_t kLongestName = 20;
constexpr int32_t kLongestListRest = 24;  // after the list name's first letter

}  // namespace

bool MentionScanner::isLetterR(int32_t i) const {
    return i < length_ && (units_[i] == u'R' || units_[i] == u'r');
}

bool MentionScanner::isLetterT(int32_t i) const {
    return i < length_ && (units_[i] == u'T' || units_[i] == u't');
}

bool MentionScanner::mentionAt(int32_t at, Match& match) const {
    if (at >= length_ || !kAtSigns.contains(units_[at])) {
        return false;
    }
    // Every character of a name or list name is in the first plane: one unit each.
    const auto& patterns = TweetTextPatterns::shared();
    int32_t end = at + 1;
    while (end < length_ && end - at <= kLongestName &&
           patterns.screenNameChars.contains(units_[end])) {
        ++end;
    }
    if (end == at + 1) {
        return false;
    }
    match = {at, end, -1};
    if (end + 1 < length_ && units_[end] == u'/' &&
        patterns.listStartChars.contains(units_[end + 1])) {
        int32_t list = end + 2;
        while (list < length_ && list - (end + 2) < kLongestListRest &&
               patterns.listChars.contains(units_[list])) {
            ++list;
        }
        match.listEnd = list;
    }
    return true;
}

bool MentionScanner::matchAt(int32_t start, Match& match) const {
    // The alternatives before the at sign, in the expression's order: a character that may
    // stand before one, the start of the text, "RT:", "RT".
    int32_t width;
    const UChar32 before = codePointAt(start, width);
    if (!TweetTextPatterns::shared().mentionBarred.contains(before) &&
        mentionAt(start + width, match)) {
        return true;
    }
    if (start == 0 && mentionAt(0, match)) {
        return true;
    }
    if (isLetterR(start) && isLetterT(start + 1)) {
        if (start + 2 < length_ && units_[start + 2] == u':' && mentionAt(start + 3, match)) {
            return true;
        }
        return mentionAt(start + 2, match);
    }
    return false;
}

bool MentionScanner::find(int32_t position, Match& match) const {
    // A match holds its at sign at most three characters after its start ("RT:"): try those
    // and the sign itself, never a start before `position` nor one already tried.
    int32_t untried = position;
    for (int32_t sign = kAtSigns.next(units_, position, length_); sign < length_;
         sign = kAtSigns.next(units_, sign + 1, length_)) {
        int32_t start = sign;
        for (int32_t n = 0; n < kAtSigns.lead && start > untried; ++n) {
            --start;
            if (start > untried && U16_IS_TRAIL(units_[start]) && U16_IS_LEAD(units_[start - 1])) {
                --start;
            }
        }
        while (start <= sign) {
            if (matchAt(start, match)) {
                return true;
            }
            int32_t width;
            codePointAt(start, width);
            start += width;
        }
        untried = sign + 1;
    }
    return false;
}

bool MentionScanner::runsOn(int32_t end) const {
    if (end >= length_) {
        return false;
    }
    int32_t width;
    const UChar32 next = codePointAt(end, width);
    return kAtSigns.contains(units_[end]) ||
           TweetTextPatterns::shared().latinAccents.contains(next) ||
           std::u16string_view(units_ + end, static_cast<size_t>(length_ - end))
               .starts_with(u"://");
}
