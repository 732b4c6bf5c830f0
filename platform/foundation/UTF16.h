// UTF-8 text measured and cut the way the platform's strings do: in UTF-16 code units
// (an emoji or a supplementary-plane character counts 2). Built on ICU. Invalid UTF-8
// bytes count as one U+FFFD each.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Range.h"

namespace pf::UTF16 {

std::u16string fromUTF8(std::string_view text);
// Appends the units of `text` to `out`, in the memory `out` already holds where it suffices.
void appendFromUTF8(std::u16string& out, std::string_view text);
std::string toUTF8(std::u16string_view text);

size_t length(std::string_view text);

// Whether `text` is well-formed UTF-8 (no stray or truncated bytes, overlong forms or
// surrogates).
bool isValidUTF8(std::string_view text);
// `text` with every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

// Offsets between UTF-16 units and UTF-8 bytes. An offset inside a character moves to the
// character's start; offsets past the end give nullopt.
std::optional<size_t> byteOffset(std::string_view text, size_t utf16Offset);
std::optional<size_t> utf16Offset(std::string_view text, size_t byteOffset);

// Ranges between UTF-16 units and UTF-8 bytes. A range cutting through a character grows to
// cover it whole; ranges reaching past the end give nullopt.
std::optional<Range> byteRange(std::string_view text, Range utf16Range);
std::optional<Range> utf16Range(std::string_view text, Range byteRange);

// The text in a UTF-16 range (nullopt past the end).
std::optional<std::string> substring(std::string_view text, Range utf16Range);

// Unicode case mapping without a locale's special rules, as the platform's lowercaseString.
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

// Strips Unicode white space (blanks, tabs, line and paragraph separators) from both ends;
// `trimWhitespace` keeps newlines.
std::string trimWhitespaceAndNewlines(std::string_view text);
std::string trimWhitespace(std::string_view text);

// Calls `visitor` for each paragraph with its range without and with its terminator
// ("\n", "\r", "\r\n", U+2029), in bytes; a text ending in a terminator has no empty last
// paragraph. The visitor answers whether to go on.
void enumerateParagraphs(std::string_view text,
                         const std::function<bool(Range range, Range enclosingRange)>& visitor);

// Calls `visitor` for each word (by the Unicode word rules; spaces and punctuation are not
// words) with its byte range; the visitor answers whether to go on.
void enumerateWords(std::string_view text, const std::function<bool(Range range)>& visitor);

}  // namespace pf::UTF16
