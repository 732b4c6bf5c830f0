// Conversions between UTF-8 std::string and ICU's UChar buffers, for the ICU-backed classes.
#pragma once

#include <unicode/ustring.h>

#include <string>
#include <string_view>

namespace pf::icu {

std::u16string toUChars(std::string_view utf8);
std::string fromUChars(const UChar* chars, int32_t length);

inline const UChar* uchars(const std::u16string& s) {
    return reinterpret_cast<const UChar*>(s.data());
}
inline int32_t length(const std::u16string& s) {
    return static_cast<int32_t>(s.size());
}

// Runs an ICU call that fills a UChar buffer (`call(buffer, capacity, &status)` returning the
// needed length), growing the buffer once when it was too small; "" on failure.
template <typename Call>
std::string readUChars(Call call) {
    std::u16string buffer(64, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = call(reinterpret_cast<UChar*>(buffer.data()),
                         static_cast<int32_t>(buffer.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            buffer.assign(static_cast<size_t>(n) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return {};
        }
        return fromUChars(reinterpret_cast<const UChar*>(buffer.data()), n);
    }
    return {};
}

}  // namespace pf::icu
