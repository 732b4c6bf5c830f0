/*
 * Converts text between UTF-8 and UTF-16 and translates offsets and ranges between bytes and code
 * units. `next` decodes one character through ICU, and `walk` repeats it while counting both
 * units; the length and offset functions read their answers from those counts, and the range
 * functions build on the offsets. `asciiPrefix` lets several of them skip decoding where bytes and
 * units coincide. Case mapping makes a round trip through UTF-16, while trimming and the
 * enumerations stay in bytes. No state is kept between calls.
 */
#include "platform/foundation/UTF16.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pf::UTF16 {
namespace {

// Next code point at `i` (moving `i` past it); invalid bytes read as U+FFFD, one at a time.
UChar32 next(std::string_view text, size_t& i) {
    // `i` must be below `text.size()`: U8_NEXT reads the first byte before it checks any bound.
    UChar32 c;
    int32_t index = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
            c);
    i = static_cast<size_t>(index);
    return c < 0 ? 0xFFFD : c;
}

// How many bytes at the start are ASCII: one unit each, so most text needs no decoding.
size_t asciiPrefix(std::string_view text) {
    size_t i = 0;
    for (uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        // The mask picks the top bit of each of the eight bytes, so one test covers them all
        // whatever the byte order. On a hit `i` stays at the word's start.
        if (word & 0x8080808080808080u) {
            break;
        }
    }
    // Finds the exact end inside the word that stopped the loop above, and covers a tail shorter
    // than eight bytes: for ten ASCII bytes the first loop reaches 8 and this one 10.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Walks the text in both units at once: calls `step(byteStart, utf16Start, byteEnd, utf16End)`
// per character until it answers false.
template <typename Step>
void walk(std::string_view text, Step step) {
    // For "a" followed by U+1F600 the calls are step(0, 0, 1, 1) and step(1, 1, 5, 3): the emoji
    // takes four bytes but two units. Empty text makes no call, so callers need a starting value
    // for that case.
    size_t byte = 0, unit = 0;
    while (byte < text.size()) {
        size_t start = byte;
        UChar32 c = next(text, byte);
        size_t units = U16_LENGTH(c);
        if (!step(start, unit, byte, unit + units)) {
            return;
        }
        unit += units;
    }
}

// Goes through UTF-16 because the ICU calls used here take it. Ill-formed bytes therefore come
// back as U+FFFD, but when ICU fails the text is returned unchanged.
std::string mapCase(std::string_view text, bool lower) {
    std::u16string source = fromUTF8(text);
    // Mapping can lengthen text ("ß" becomes "SS" in upper case); the 8 spare units absorb a few
    // such cases without a second attempt.
    std::u16string result(source.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset for each attempt, since ICU functions do nothing when entered with a failure
        // status.
        UErrorCode status = U_ZERO_ERROR;
        auto* dest = reinterpret_cast<UChar*>(result.data());
        const auto* src = reinterpret_cast<const UChar*>(source.data());
        // The empty locale name selects ICU's root rules; a null pointer would take the process's
        // default locale, and "I" would then lowercase differently under a Turkish one.
        int32_t n = lower ? u_strToLower(dest, static_cast<int32_t>(result.size()), src,
                                         static_cast<int32_t>(source.size()), "", &status)
                          : u_strToUpper(dest, static_cast<int32_t>(result.size()), src,
                                         static_cast<int32_t>(source.size()), "", &status);
        // Tested before U_FAILURE, which is also true for an overflow. `n` is then the full length
        // needed, so the second attempt fits exactly; the missing terminator is only a warning to
        // ICU.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::string(text);
        }
        result.resize(static_cast<size_t>(n));
        return toUTF8(result);
    }
    return std::string(text);
}

// Covers LF, VT, FF and CR in the first range, then NEL and the Unicode line and paragraph
// separators.
bool isNewline(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// One forward pass notes where the first kept character starts and where the last one ends, so
// blanks between them survive: "  a b " gives begin 2, end 5 and "a b". Without `newlines`, a
// newline counts as content and also shields the blanks behind it.
std::string trim(std::string_view text, bool newlines) {
    auto strip = [newlines](UChar32 c) {
        return u_isUWhiteSpace(c) && (newlines || !isNewline(c));
    };
    // These starting values make `begin >= end` hold when nothing is kept, so empty or all-blank
    // text gives an empty string.
    size_t begin = text.size(), end = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        UChar32 c = next(text, i);
        if (!strip(c)) {
            begin = std::min(begin, start);
            end = i;
        }
    }
    return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
}

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

}  // namespace

std::u16string fromUTF8(std::string_view text) {
    std::u16string out;
    appendFromUTF8(out, text);
    return out;
}

void appendFromUTF8(std::u16string& out, std::string_view text) {
    // One unit per byte is the upper bound (four bytes make at most two units), so the loop never
    // reallocates.
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t ascii = i + asciiPrefix(text.substr(i));
        // Widened in place: appending the range would build it in a string of its own first.
        const size_t at = out.size();
        out.resize(at + (ascii - i));
        std::transform(text.begin() + i, text.begin() + ascii, out.begin() + at,
                       [](char c) { return static_cast<char16_t>(c); });
        // Has to stop here when the ASCII run reaches the end, as `next` needs a byte to read.
        if ((i = ascii) == text.size()) {
            break;
        }
        UChar32 c = next(text, i);
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
}

std::string toUTF8(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is the most needed: a single unit takes up to three, and a surrogate
    // pair four for its two units.
    out.reserve(text.size() * 3);
    size_t i = 0;
    while (i < text.size()) {
        UChar32 c = text[i++];
        if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i])) {
            c = U16_GET_SUPPLEMENTARY(c, text[i]);
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;  // a lone half of a pair has no UTF-8 form
        }
        char buffer[4];
        int32_t n = 0;
        // The unchecked append is enough here: four bytes hold the longest form, and lone
        // surrogates were replaced above.
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), n, c);
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairedUTF8(std::string_view text) {
    if (isValidUTF8(text)) {
        return std::string(text);
    }
    std::string out;
    // The extra 8 bytes leave room for a few replacements, each three bytes long even where it
    // stands for a single bad byte; beyond that the string grows.
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < size;) {
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return out;
}

// Adds the walked units to the ASCII count. For "ab" and U+1F600 that is 2 + 2 = 4; for pure ASCII
// the walk makes no call and the initial value stands.
size_t length(std::string_view text) {
    const size_t ascii = asciiPrefix(text);
    size_t units = ascii;
    walk(text.substr(ascii), [&](size_t, size_t, size_t, size_t unitEnd) {
        units = ascii + unitEnd;
        return true;
    });
    return units;
}

std::optional<size_t> byteOffset(std::string_view text, size_t utf16Offset) {
    // Only the bytes up to the offset are looked at: callers walk long texts piece by piece.
    const size_t limit = std::min(text.size(), utf16Offset);
    // Each unit comes from at least one byte, so an all-ASCII stretch of `limit` bytes settles the
    // answer: both offsets are equal, or the text is too short.
    const size_t ascii = asciiPrefix(text.substr(0, limit));
    if (ascii == limit) {
        return limit == utf16Offset ? std::optional<size_t>(limit) : std::nullopt;
    }
    if (ascii > 0) {
        // Recurses one level only, since the remainder starts with a non-ASCII byte. In "aé" plus
        // U+1F600, offset 3 becomes offset 2 in the rest, which gives byte 2 there and byte 3
        // overall.
        auto rest = byteOffset(text.substr(ascii), utf16Offset - ascii);
        return rest ? std::optional<size_t>(*rest + ascii) : std::nullopt;
    }
    std::optional<size_t> result;
    size_t total = 0;
    walk(text, [&](size_t byteStart, size_t, size_t, size_t unitEnd) {
        total = unitEnd;
        // The first character ending beyond the offset contains it, so an offset between two
        // surrogates yields the character's start.
        if (utf16Offset < unitEnd) {
            result = byteStart;
            return false;
        }
        return true;
    });
    // An offset equal to the total length is the end of the text and still valid.
    if (!result && utf16Offset == total) {
        result = text.size();
    }
    return result;
}

std::optional<size_t> utf16Offset(std::string_view text, size_t byteOffset) {
    if (byteOffset > text.size()) {
        return std::nullopt;
    }
    std::optional<size_t> result;
    size_t total = 0;
    walk(text, [&](size_t, size_t unitStart, size_t byteEnd, size_t unitEnd) {
        total = unitEnd;
        if (byteOffset < byteEnd) {
            result = unitStart;
            return false;
        }
        return true;
    });
    // No character ends beyond an offset equal to the text's size, so the total is the answer
    // there, and 0 for empty text.
    return result ? result : std::optional<size_t>(total);
}

std::optional<Range> byteRange(std::string_view text, Range range) {
    // Compared by subtraction, so that the sum of location and length cannot wrap around.
    if (range.length > Range::kNotFound - range.location) {
        return std::nullopt;
    }
    auto start = byteOffset(text, range.location);
    if (!start || range.length == 0) {
        return start ? std::optional<Range>(Range{*start, 0}) : std::nullopt;
    }
    // Looks up the last unit rather than the end, so a range ending inside a pair takes in the
    // whole character. In "a", U+1F600, "b", the range {2, 1} finds byte 1 for both start and
    // last, and `next` moves the end to 5: {1, 4}.
    auto last = byteOffset(text, range.end() - 1);
    // `byteOffset` accepts the end of the text, but no character starts there to hold the last
    // unit.
    if (!last || *last == text.size()) {
        return std::nullopt;
    }
    size_t end = *last;
    next(text, end);
    return Range{*start, end - *start};
}

std::optional<Range> utf16Range(std::string_view text, Range range) {
    if (range.length > Range::kNotFound - range.location || range.end() > text.size()) {
        return std::nullopt;
    }
    // Has a value in every case, as the location was checked against the text's size above.
    auto start = utf16Offset(text, range.location);
    if (range.length == 0) {
        return Range{*start, 0};
    }
    // The unit just past the character holding the range's last byte.
    size_t end = 0;
    // Stops at the first character reaching the range's end: for "é" the byte range {1, 1} gives
    // the units {0, 1}.
    walk(text, [&](size_t, size_t, size_t byteEnd, size_t unitEnd) {
        end = unitEnd;
        return byteEnd < range.end();
    });
    return Range{*start, end - *start};
}

std::optional<std::string> substring(std::string_view text, Range utf16Range) {
    auto bytes = byteRange(text, utf16Range);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(text.substr(bytes->location, bytes->length));
}

std::string lowercase(std::string_view text) {
    return mapCase(text, true);
}
std::string uppercase(std::string_view text) {
    return mapCase(text, false);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, true);
}
std::string trimWhitespace(std::string_view text) {
    return trim(text, false);
}

void enumerateParagraphs(std::string_view text,
                         const std::function<bool(Range range, Range enclosingRange)>& visitor) {
    size_t start = 0, i = 0;
    while (i < text.size()) {
        size_t here = i;
        UChar32 c = next(text, i);
        if (c == '\n' || c == '\r' || c == 0x2029) {
            // Consumes "\r\n" as one terminator: "a\r\nb" reports {0, 1} with {0, 3}, then {3, 1}
            // twice.
            if (c == '\r' && i < text.size() && text[i] == '\n') {
                ++i;
            }
            if (!visitor(Range{start, here - start}, Range{start, i - start})) {
                return;
            }
            start = i;
        }
    }
    // Reports a last paragraph without a terminator; after a final terminator `start` equals the
    // size and nothing follows.
    if (start < text.size()) {
        visitor(Range{start, text.size() - start}, Range{start, text.size() - start});
    }
}

void enumerateWords(std::string_view text, const std::function<bool(Range range)>& visitor) {
    if (text.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Reading the UTF-8 through a UText makes the iterator's positions byte offsets, with no
    // conversion back. `text` is not copied, so it must stay alive and unchanged while the visitor
    // runs.
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) {
        return;
    }
    std::unique_ptr<UBreakIterator, BreakCloser> words(
        ubrk_open(UBRK_WORD, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
        return;
    }
    ubrk_setUText(words.get(), utext.get(), &status);
    if (U_FAILURE(status)) {
        return;
    }
    int32_t start = ubrk_first(words.get());
    for (int32_t end = ubrk_next(words.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(words.get())) {
        // The status describes the segment that ends at `end`. Skipping still advances `start` in
        // the loop header, so "Hi, é" reports {0, 2} and {4, 2}.
        if (ubrk_getRuleStatus(words.get()) == UBRK_WORD_NONE) {
            continue;
        }
        if (!visitor(Range{static_cast<size_t>(start), static_cast<size_t>(end - start)})) {
            return;
        }
    }
}

}  // namespace pf::UTF16
