// The lookup's value scanner: a plain text search for one key's value, not a JSON parser.
#include <cctype>
#include <cstdint>
#include <string_view>

#include "screens/settings/VLTellAFriend.h"

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";

std::string trimmed(std::string_view text, std::string_view characters) {
    size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

// The leading hexadecimal digits of `digits` as a number; none reads as 0.
uint32_t hexValue(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

std::string utf8(uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

bool isHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Each "\uXXXX" becomes its UTF-16 unit, searched from the start again after every one; a pair
// of surrogate escapes becomes its one character, a lone half U+FFFD. A "\u" with fewer than
// four characters after it ends the decoding there, the rest kept as it stands.
std::string decodeUnicodeEscapes(std::string text) {
    for (size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u")) {
        if (text.size() - at < 6) {
            break;
        }
        uint32_t unit = hexValue(std::string_view(text).substr(at + 2, 4));
        size_t length = 6;
        uint32_t codePoint = unit;
        if (isHighSurrogate(unit) && text.size() - at >= 12 &&
            text.compare(at + 6, 2, "\\u") == 0) {
            uint32_t low = hexValue(std::string_view(text).substr(at + 8, 4));
            if (isLowSurrogate(low)) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                length = 12;
            }
        }
        if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
            codePoint = 0xFFFD;
        }
        text.replace(at, length, utf8(codePoint));
    }
    return text;
}

}  // namespace

VLTellAFriend::Text VLTellAFriend::valueForKey(const std::string& key, const Text& json) {
    if (!json) {
        return std::nullopt;
    }
    const std::string& text = *json;
    size_t keyAt = text.find("\"" + key + "\"");
    if (keyAt == std::string::npos) {
        return std::nullopt;
    }
    size_t colon = text.find(':', keyAt + key.size() + 2);
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    size_t start = colon + 1;
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    std::string candidate = trimmed(std::string_view(text).substr(start, comma - start), kBlanks);
    // A string value holding commas: reach for the comma after its closing quote.
    while (!candidate.empty() && candidate.front() == '"' && candidate.back() != '"') {
        size_t next = text.find(',', comma + 1);
        if (next == std::string::npos) {
            break;
        }
        comma = next;
        candidate = trimmed(std::string_view(text).substr(start, comma - start), kBlanks);
    }
    std::string value = trimmed(candidate, "\"");
    replaceAll(value, "\\\\", "\\");
    replaceAll(value, "\\/", "/");
    replaceAll(value, "\\\"", "\"");
    replaceAll(value, "\\n", "\n");
    replaceAll(value, "\\r", "\r");
    replaceAll(value, "\\t", "\t");
    replaceAll(value, "\\f", "\f");
    replaceAll(value, "\\b", "\b");
    return decodeUnicodeEscapes(std::move(value));
}
