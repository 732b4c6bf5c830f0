// The character at a unit of a UTF-16 text, for the scanners that walk entry text: a lone
// surrogate counts as a character of its own, as the expressions they follow read it.
#pragma once

#include <cstdint>

#include <unicode/utf16.h>

// The character starting at unit `i` of `units` (`length` units); `width` gets its units.
inline UChar32 codePointAt(const char16_t* units, int32_t length, int32_t i, int32_t& width) {
    const char16_t unit = units[i];
    if (U16_IS_LEAD(unit) && i + 1 < length && U16_IS_TRAIL(units[i + 1])) {
        width = 2;
        return U16_GET_SUPPLEMENTARY(unit, units[i + 1]);
    }
    width = 1;
    return unit;
}
