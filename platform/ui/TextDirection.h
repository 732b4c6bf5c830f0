// Private to platform/ui: the base direction of a paragraph, from its first strong character
// (through ICU).
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string_view>

namespace pf::ui {

enum class TextDirection { Neutral, LeftToRight, RightToLeft };

// The direction of the first strong character of `units` outside isolates (the bidirectional
// algorithm's rule for a paragraph's level); Neutral when there is none.
inline TextDirection firstStrongDirection(std::u16string_view units) {
    int isolates = 0;
    const int32_t length = int32_t(units.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(units.data(), i, length, c);
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT_ISOLATE:
            case U_LEFT_TO_RIGHT_ISOLATE:
            case U_FIRST_STRONG_ISOLATE:
                ++isolates;
                break;
            case U_POP_DIRECTIONAL_ISOLATE:
                if (isolates > 0)
                    --isolates;
                break;
            case U_LEFT_TO_RIGHT:
                if (isolates == 0)
                    return TextDirection::LeftToRight;
                break;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
                if (isolates == 0)
                    return TextDirection::RightToLeft;
                break;
            default:
                break;
        }
    }
    return TextDirection::Neutral;
}

}  // namespace pf::ui
