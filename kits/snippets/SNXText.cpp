/*
 * Converts, case-maps, classifies and searches text for the kit, mostly through ICU. Work is done
 * in UTF-16, and the scanning loops step by code point so that surrogate pairs stay whole. Nothing
 * is kept between calls; the current locale is the one outside setting read.
 */
#include "kits/snippets/SNXText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/foundation/Locale.h"
#include "platform/foundation/UTF16.h"

namespace snx::text {

namespace {

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU reports the needed length on overflow, so the second attempt fits. Uppercasing ten "ß"
// starts with 18 units, overflows, and succeeds with 20. The status is new for each attempt, since
// ICU does nothing when handed a failed one. On other errors the text comes back unmapped.
std::u16string mapCase(std::u16string_view text, CaseMapper mapper, const char* locale) {
    if (text.empty()) {
        return {};
    }
    std::u16string out(text.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = mapper(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                           reinterpret_cast<const UChar*>(text.data()),
                           static_cast<int32_t>(text.size()), locale, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::u16string(text);
        }
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return std::u16string(text);
}

// The root locale: case mapping without language rules.
constexpr const char* kRoot = "";

}  // namespace

std::u16string u16(std::string_view utf8) {
    return pf::UTF16::fromUTF8(utf8);
}

std::string u8(std::u16string_view utf16) {
    return pf::UTF16::toUTF8(utf16);
}

// The result depends on the language: under Turkish, "I" becomes a dotless "ı", where lowercase()
// gives "i". Lengths can change too, so don't carry indexes over.
std::u16string lowercaseInLocale(std::u16string_view text) {
    // The locale is read per call: tests and the user may change it while the kit lives.
    std::string locale = pf::Locale::current().identifier();
    return mapCase(text, u_strToLower, locale.c_str());
}

std::string lowercaseInLocale(std::string_view text) {
    return u8(lowercaseInLocale(u16(text)));
}

std::u16string lowercase(std::u16string_view text) {
    return mapCase(text, u_strToLower, kRoot);
}

std::u16string uppercase(std::u16string_view text) {
    return mapCase(text, u_strToUpper, kRoot);
}

// Needs index < text.size(). An unpaired surrogate is returned as itself with length 1, so loops
// still advance.
char32_t codePointAt(std::u16string_view text, size_t index, size_t* length) {
    char16_t unit = text[index];
    if (U16_IS_LEAD(unit) && index + 1 < text.size() && U16_IS_TRAIL(text[index + 1])) {
        if (length) {
            *length = 2;
        }
        return U16_GET_SUPPLEMENTARY(unit, text[index + 1]);
    }
    if (length) {
        *length = 1;
    }
    return unit;
}

// Here index is the end of the character and must be at least 1. For "a" followed by a surrogate
// pair, index 3 gives the whole pair and length 2.
char32_t codePointBefore(std::u16string_view text, size_t index, size_t* length) {
    char16_t unit = text[index - 1];
    if (U16_IS_TRAIL(unit) && index >= 2 && U16_IS_LEAD(text[index - 2])) {
        if (length) {
            *length = 2;
        }
        return U16_GET_SUPPLEMENTARY(text[index - 2], unit);
    }
    if (length) {
        *length = 1;
    }
    return unit;
}

// The listed values are control characters, which the separator categories below leave out. A
// no-break space counts as a delimiter; punctuation does not.
bool isDelimiter(char32_t c) {
    if (c == 0x03 || c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) {
        return true;
    }
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Combining marks count as letters, so an "e" followed by a separate accent is letters throughout.
bool isLetter(char32_t c) {
    uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigit(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// The second loop stops at begin, so text made only of delimiters gives an empty string.
std::string trimDelimiters(std::string_view text) {
    std::u16string s = u16(text);
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end) {
        size_t n = 1;
        if (!isDelimiter(codePointAt(s, begin, &n))) {
            break;
        }
        begin += n;
    }
    while (end > begin) {
        size_t n = 1;
        if (!isDelimiter(codePointBefore(s, end, &n))) {
            break;
        }
        end -= n;
    }
    return u8(std::u16string_view(s).substr(begin, end - begin));
}

// Folds case, decomposes, then drops the marks: "É" becomes "é", then "e" plus an accent, then
// "e". Without decomposing, a precomposed "é" would keep its accent. If the normaliser fails, only
// case is folded.
std::u16string foldForSearch(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    std::u16string folded = mapCase(
        u16(text),
        [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char*,
           UErrorCode* st) {
            return u_strFoldCase(dest, capacity, src, length, U_FOLD_CASE_DEFAULT, st);
        },
        kRoot);
    if (U_FAILURE(status)) {
        return folded;
    }
    // The UnicodeString borrows the buffer of folded instead of copying it, so folded must stay
    // unchanged during this call.
    icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString(false, reinterpret_cast<const UChar*>(folded.data()),
                                          static_cast<int32_t>(folded.size())),
                       status);
    if (U_FAILURE(status)) {
        return folded;
    }
    std::u16string out;
    out.reserve(static_cast<size_t>(decomposed.length()));
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Diacritics are the non-spacing marks a decomposition leaves behind.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            UChar buffer[2];
            int32_t n = 0;
            U16_APPEND_UNSAFE(buffer, n, c);
            out.append(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n));
        }
        i += U16_LENGTH(c);
    }
    return out;
}

// The needle must already have gone through foldForSearch(), which lets a caller fold it once for
// many texts. An empty needle matches nothing, though find() would report it at 0.
bool containsFolded(std::string_view haystack, const std::u16string& foldedNeedle) {
    if (foldedNeedle.empty()) {
        return false;
    }
    return foldForSearch(haystack).find(foldedNeedle) != std::u16string::npos;
}

// The size test comes first because the subtraction would wrap for a suffix longer than the text.
bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace snx::text
