/*
 * Turns bytes into hexadecimal digests, takes query text apart and puts it together, tests for
 * blank text and orders version strings. The functions keep no state between calls. Query parsing
 * and version comparison share one splitter, which returns at least one part even for empty text,
 * so their reads of the first part need no check.
 */
#include "screens/browse/PVKit/PVStringFunctions.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "platform/foundation/URL.h"
#include "platform/security/Digest.h"

namespace {

// Writes the high four bits first, so the byte 0xAF becomes "af" and each byte takes two
// characters.
template <size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(N * 2);
    for (std::uint8_t byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

// Splits at every occurrence of `separator`, keeping empty parts.
std::vector<std::string_view> components(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The leading integer of `text`, as a C library would read it; 0 when there is none.
long leadingInteger(std::string_view text) {
    // strtol needs a terminating null, which a string_view does not promise, hence the copy.
    std::string copy(text);
    return std::strtol(copy.c_str(), nullptr, 10);
}

}  // namespace

std::string md5Hash(std::string_view bytes) {
    return hex(pf::MD5(pf::bytesOf(bytes)));
}

std::string sha1Hash(std::string_view bytes) {
    return hex(pf::SHA1(pf::bytesOf(bytes)));
}

bool isWhitespaceAndNewlines(std::string_view text) {
    int32_t i = 0;
    const auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // U8_NEXT yields a negative value for malformed UTF-8, which therefore counts as not being
        // white space.
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

PVQueryContents queryContents(std::string_view query) {
    PVQueryContents contents;
    size_t at = 0;
    while (at < query.size()) {
        size_t start = query.find_first_not_of("&;", at);
        if (start == std::string_view::npos)
            break;
        size_t end = query.find_first_of("&;", start);
        if (end == std::string_view::npos)
            end = query.size();
        // Advanced before the piece is examined, so that every skip below still moves on to the
        // next piece.
        at = end;
        std::vector<std::string_view> parts = components(query.substr(start, end - start), '=');
        if (parts.size() > 2)
            continue;
        std::optional<std::string> key = pf::percentDecode(parts[0]);
        if (!key)
            continue;
        std::optional<std::string> value;
        if (parts.size() == 2) {
            value = pf::percentDecode(parts[1]);
            if (!value)
                continue;
        }
        contents[*key].push_back(std::move(value));
    }
    return contents;
}

std::string stringByAddingPercentEscapesForURLParameter(std::string_view text) {
    return pf::percentEncode(text, "!'()*");
}

std::string stringByAddingQueryDictionary(std::string_view url,
                                          const std::map<std::string, std::string>& query) {
    std::string pairs;
    // The map yields keys in sorted order, so equal dictionaries give equal text: "page?a=1" with
    // b = 2 becomes "page?a=1&b=2".
    for (const auto& [key, value] : query) {
        if (!pairs.empty())
            pairs += '&';
        pairs += key;
        pairs += '=';
        pairs += stringByAddingPercentEscapesForURLParameter(value);
    }
    std::string out(url);
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    return out + pairs;
}

// Splits at "a" and compares the leading parts as text; only when they are equal does the rest
// decide.
std::strong_ordering versionStringCompare(std::string_view a, std::string_view b) {
    std::vector<std::string_view> left = components(a, 'a');
    std::vector<std::string_view> right = components(b, 'a');
    if (auto order = left[0] <=> right[0]; order != 0)
        return order;
    bool leftRelease = left.size() == 1, rightRelease = right.size() == 1;
    // false orders before true, so "1.2" ranks above "1.2a3", and two releases with equal text are
    // equal.
    if (leftRelease || rightRelease)
        return leftRelease <=> rightRelease;
    // Compared as numbers, so "1.2a10" ranks above "1.2a9".
    return leadingInteger(left[1]) <=> leadingInteger(right[1]);
}
