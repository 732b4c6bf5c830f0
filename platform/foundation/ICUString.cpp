/*
 * Converts between UTF-8 and ICU's UTF-16 buffers through the UTF16 helpers; a null buffer or a
 * length of zero or less gives "".
 */
#include "platform/foundation/ICUString.h"

#include "platform/foundation/UTF16.h"

namespace pf::icu {

std::u16string toUChars(std::string_view utf8) {
    return UTF16::fromUTF8(utf8);
}

std::string fromUChars(const UChar* chars, int32_t length) {
    if (!chars || length <= 0) {
        return {};
    }
    return UTF16::toUTF8(
        std::u16string_view(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)));
}

}  // namespace pf::icu
