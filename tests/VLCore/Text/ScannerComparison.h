// What the scanner tests share: they compare a hand-written scanner with the expression it
// follows, on single code points and on texts drawn at random from pieces that are easy to read
// wrongly by hand.
#pragma once

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "VLCore/Text/TweetText.h"

// Readable entities in failure messages.
inline void PrintTo(const TweetTextEntity& entity, std::ostream* out) {
    *out << entity.description();
}

namespace scannertest {

// The text as ICU units, not copied.
inline icu::UnicodeString alias(const std::u16string& text) {
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

inline std::u16string codePoint(UChar32 c) {
    std::u16string out;
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(U16_LEAD(c));
        out += static_cast<char16_t>(U16_TRAIL(c));
    }
    return out;
}

// Up to 24 pieces drawn from `pieces`.
inline std::u16string randomText(std::mt19937& random, const std::vector<std::u16string>& pieces) {
    std::uniform_int_distribution<size_t> count(0, 24);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::u16string text;
    for (size_t n = count(random); n > 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

// ASCII as it is, any other unit as "\uXXXX".
inline std::string describe(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
            out += hex;
        }
    }
    return out;
}

}  // namespace scannertest
