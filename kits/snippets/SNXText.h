// Text helpers of the snippet kit. Lookups and the macro engine count in UTF-16 units as the
// platform's strings do, so these work on std::u16string and never split a surrogate pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace snx::text {

std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view utf16);

// Case mapping in the current locale (Turkish dotted and dotless I, say).
std::u16string lowercaseInLocale(std::u16string_view text);
std::string lowercaseInLocale(std::string_view text);
// Case mapping without a locale's special rules.
std::u16string lowercase(std::u16string_view text);
std::u16string uppercase(std::u16string_view text);

// The code point at `index` (the whole pair when `index` is a lead surrogate) and the one
// ending just before `index` (the whole pair when it ends in a trail surrogate).
char32_t codePointAt(std::u16string_view text, size_t index, size_t* length = nullptr);
char32_t codePointBefore(std::u16string_view text, size_t index, size_t* length = nullptr);
inline bool isTrailSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// White space and newlines as the platform's character set has them, plus U+0003.
bool isDelimiter(char32_t c);
// Letters as the platform's set has them: every letter and mark category.
bool isLetter(char32_t c);
bool isDecimalDigit(char32_t c);

// `text` without the delimiters at both ends.
std::string trimDelimiters(std::string_view text);

// A form for "contains" matching without regard to case or diacritics.
std::u16string foldForSearch(std::string_view text);
bool containsFolded(std::string_view haystack, const std::u16string& foldedNeedle);

bool endsWith(std::u16string_view text, std::u16string_view suffix);
bool startsWith(std::u16string_view text, std::u16string_view prefix);

}  // namespace snx::text
