#include "VLCore/Text/HashtagScanner.h"

#include <array>

#include <unicode/utf16.h>

#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSigns.h"

namespace {

// The hashtag characters of the Basic Multilingual Plane as one bit each; the few beyond it
// (ideographs) are asked of the set.
struct BMPTable {
    std::array<uint64_t, 1024> bits{};

    static const BMPTable& shared() {
        static const BMPTable table = [] {
            BMPTable t;
            const icu::UnicodeSet& set = TweetTextPatterns::shared().hashtagChars;
            for (int32_t r = 0; r < set.getRangeCount(); ++r) {
                for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r) && c < 0x10000;
                     ++c) {
                    t.bits[static_cast<size_t>(c) >> 6] |= uint64_t{1} << (c & 63);
                }
            }
            return t;
        }();
        return table;
    }
};

bool isASCIIDigit(UChar32 c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool HashtagScanner::isHashtagCharacter(UChar32 c) {
    if (c < 0x10000) {
        return (BMPTable::shared().bits[static_cast<size_t>(c) >> 6] >> (c & 63)) & 1;
    }
    return TweetTextPatterns::shared().hashtagChars.contains(c);
}

int32_t HashtagScanner::tagEnd(int32_t sign) const {
    if (sign >= length_ || !kHashSigns.contains(units_[sign])) {
        return -1;
    }
    // Digits first, then a letter, then any hashtag characters: the longest run, holding one
    // character that is not an ASCII digit (the others are all letters of the expression).
    bool letter = false;
    int32_t end = sign + 1;
    while (end < length_) {
        int32_t width;
        const UChar32 c = codePointAt(end, width);
        if (!isHashtagCharacter(c)) {
            break;
        }
        letter = letter || !isASCIIDigit(c);
        end += width;
    }
    return letter ? end : -1;
}

bool HashtagScanner::matchAt(int32_t start, int32_t& sign, int32_t& end) const {
    // "^" first: at the start of the text the tag may begin right away.
    if (start == 0 && (end = tagEnd(0)) >= 0) {
        sign = 0;
        return true;
    }
    // Else one character that is neither "&" nor a hashtag character, then the tag. ("$" in
    // the expression's boundary never matches: no sign can follow the text's end or a line end.)
    int32_t width;
    const UChar32 before = codePointAt(start, width);
    if (before == '&' || isHashtagCharacter(before)) {
        return false;
    }
    sign = start + width;
    end = tagEnd(sign);
    return end >= 0;
}

bool HashtagScanner::find(int32_t position, TweetTextEntity::Range& tag) const {
    // A match holds its hash sign at most one character after its start: try that character
    // and the sign itself, never a start before `position` nor one already tried.
    int32_t untried = position;
    for (int32_t sign = kHashSigns.next(units_, position, length_); sign < length_;
         sign = kHashSigns.next(units_, sign + 1, length_)) {
        int32_t start = sign;
        if (start > untried) {
            --start;
            if (start > untried && U16_IS_TRAIL(units_[start]) && U16_IS_LEAD(units_[start - 1])) {
                --start;
            }
        }
        while (start <= sign) {
            int32_t tagSign, end;
            if (matchAt(start, tagSign, end)) {
                tag = {static_cast<size_t>(tagSign), static_cast<size_t>(end - tagSign)};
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
