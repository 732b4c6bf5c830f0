// The signs that every hashtag, cashtag and mention holds, and a fast search for the next one:
// extraction only looks near them.
#pragma once

#include <cstdint>

struct TweetTextSigns {
    char16_t sign;
    char16_t fullWidth;  // the same as `sign` when there is no full-width form
    // Units a match may start before its sign: the boundary character before "#" or "$"; up
    // to "RT:" before an at sign.
    int32_t lead;

    bool contains(char16_t unit) const { return unit == sign || unit == fullWidth; }

    // The first sign at or after `from`, or `length`. Called over the whole of long texts:
    // blocks of units are tested together (the compiler makes that a vector test) before one is
    // looked at unit by unit.
    int32_t next(const char16_t* units, int32_t from, int32_t length) const {
        constexpr int32_t kBlock = 16;
        int32_t i = from;
        while (length - i >= kBlock) {
            bool any = false;
            for (int32_t k = 0; k < kBlock; ++k) {
                any |= contains(units[i + k]);
            }
            if (any) {
                break;
            }
            i += kBlock;
        }
        while (i < length && !contains(units[i])) {
            ++i;
        }
        return i;
    }
};

constexpr TweetTextSigns kHashSigns{u'#', u'\uFF03', 1};
constexpr TweetTextSigns kDollarSigns{u'$', u'$', 1};
constexpr TweetTextSigns kAtSigns{u'@', u'\uFF20', 3};
