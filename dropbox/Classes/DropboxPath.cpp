// Storage path normalisation through ICU.
#include "dropbox/Classes/DropboxPath.h"

#include <unicode/unorm2.h>

#include "platform/foundation/ICUString.h"
#include "platform/foundation/UTF16.h"

// Reduces a path to a comparison key, lower-casing before composing, and calls two paths equal
// when their keys match.
std::string normalizedDropboxPath(std::string_view path) {
    if (path == "/") {
        return {};
    }
    std::u16string lower = pf::icu::toUChars(pf::UTF16::lowercase(path));
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) {
        // With no normaliser the lower-cased text still serves as the key: case is ignored, but
        // composed and decomposed letters stay different.
        return pf::icu::fromUChars(pf::icu::uchars(lower), pf::icu::length(lower));
    }
    return pf::icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(nfc, pf::icu::uchars(lower), pf::icu::length(lower), buffer,
                                capacity, error);
    });
}

bool isEqualToDropboxPath(std::string_view path, std::string_view other) {
    // Both sides pass through the same reduction, so "/A" matches "/a".
    return normalizedDropboxPath(path) == normalizedDropboxPath(other);
}
