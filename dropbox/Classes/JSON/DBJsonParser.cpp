// The JSON parser: recursive descent over the UTF-8 bytes, one scan step per construct, each
// failure adding its reason to the trace on top of the inner step's.
#include "dropbox/Classes/JSON/DBJsonParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dropbox/Classes/JSON/DBJsonUTF8.h"

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

std::string describeByte(const char* format, unsigned char byte) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(byte));
    return text;
}

// Bytes that end a plain run inside a string: the quote, the backslash and control bytes.
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops() {
        for (int i = 0; i < 0x20; ++i) {
            stop[i] = true;
        }
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStringStops;

}  // namespace

std::optional<DBJsonValue> DBJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(DBJsonErrorNilInput, "Input was 'nil'");
        return std::nullopt;
    }
    const void* nul = std::memchr(text->data(), 0, text->size());
    const char* end = nul ? static_cast<const char*>(nul) : text->data() + text->size();

    DBJsonValue value;
    bool ok = true;
    for (bool build : {false, true}) {
        build_ = build;
        resetDepth();
        c_ = text->data();
        end_ = end;
        nextContainer_ = nextMany_ = 0;
        if (!(ok = scanDocument(value))) {
            break;
        }
        counts_.shrink_to_fit();
        std::sort(many_.begin(), many_.end());
    }
    // A failed parse leaves counts behind; none of it is kept between calls.
    counts_ = {};
    many_ = {};
    key_ = {};
    c_ = end_ = nullptr;
    return ok ? std::optional<DBJsonValue>(std::move(value)) : std::nullopt;
}

bool DBJsonParser::scanDocument(DBJsonValue& value) {
    if (!scanValue(value)) {
        return false;
    }
    if (!scanIsAtEnd()) {
        addErrorWithCode(DBJsonErrorTrailingGarbage, "Garbage after JSON");
        return false;
    }
    return true;
}

// Pass one gives each container a slot for its count; pass two meets them in the same order.
size_t DBJsonParser::openContainer() {
    if (build_) {
        return nextContainer_++;
    }
    counts_.push_back(0);
    return counts_.size() - 1;
}

size_t DBJsonParser::expectedCount(size_t container) {
    if (counts_[container] != kManyEntries) {
        return counts_[container];
    }
    return many_[nextMany_++].second;
}

void DBJsonParser::closeContainer(size_t container, size_t count) {
    if (build_) {
        return;
    }
    if (count < kManyEntries) {
        counts_[container] = static_cast<uint8_t>(count);
    } else {
        counts_[container] = kManyEntries;
        many_.emplace_back(container, count);
    }
}

std::optional<DBJsonValue> DBJsonParser::objectWithString(std::optional<std::string_view> text) {
    std::optional<DBJsonValue> value = fragmentWithString(text);
    if (value && !value->isContainer()) {
        addErrorWithCode(DBJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

void DBJsonParser::skipWhitespace() {
    while (c_ < end_) {
        char ch = *c_;
        if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t' && ch != '\v' && ch != '\f') {
            return;
        }
        ++c_;
    }
}

bool DBJsonParser::scanIsAtEnd() {
    skipWhitespace();
    return c_ == end_;
}

bool DBJsonParser::scanValue(DBJsonValue& value) {
    skipWhitespace();
    unsigned char ch = peek();
    if (ch == '"') {
        ++c_;
        if (!build_) {
            return scanRestOfString(nullptr);
        }
        std::string string;
        if (!scanRestOfString(&string)) {
            return false;
        }
        if (string.capacity() > string.size() + string.size() / 4 + 16) {
            string.shrink_to_fit();
        }
        value = std::move(string);
        return true;
    }
    if (ch == '-' || isDigit(ch)) {
        return scanNumber(value);
    }
    switch (ch) {
        case '{':
            ++c_;
            return scanRestOfDictionary(value);
        case '[':
            ++c_;
            return scanRestOfArray(value);
        case 't':
            ++c_;
            return scanRestOfTrue(value);
        case 'f':
            ++c_;
            return scanRestOfFalse(value);
        case 'n':
            ++c_;
            return scanRestOfNull(value);
        case '+':
            addErrorWithCode(DBJsonErrorNumber, "Leading + disallowed in number");
            return false;
        case 0:
            addErrorWithCode(DBJsonErrorEndOfInput, "Unexpected end of string");
            return false;
        default:
            addErrorWithCode(DBJsonErrorParse, "Unrecognised leading character");
            return false;
    }
}

bool DBJsonParser::scanLiteral(std::string_view rest, const char* failure) {
    if (static_cast<size_t>(end_ - c_) < rest.size() || std::string_view(c_, rest.size()) != rest) {
        addErrorWithCode(DBJsonErrorParse, failure);
        return false;
    }
    c_ += rest.size();
    return true;
}

bool DBJsonParser::scanRestOfTrue(DBJsonValue& value) {
    value = true;
    return scanLiteral("rue", "Expected 'true'");
}

bool DBJsonParser::scanRestOfFalse(DBJsonValue& value) {
    value = false;
    return scanLiteral("alse", "Expected 'false'");
}

bool DBJsonParser::scanRestOfNull(DBJsonValue& value) {
    value = nullptr;
    return scanLiteral("ull", "Expected 'null'");
}

// After a member: steps over a comma, refusing one that the closing bracket follows.
bool DBJsonParser::endOfMembers(char close, const char* trailingComma) {
    skipWhitespace();
    if (peek() == ',') {
        ++c_;
        skipWhitespace();
        if (peek() == static_cast<unsigned char>(close)) {
            addErrorWithCode(DBJsonErrorTrailingComma, trailingComma);
            return false;
        }
    }
    return true;
}

bool DBJsonParser::scanRestOfArray(DBJsonValue& value) {
    if (!enterNesting()) {
        return false;
    }
    const size_t container = openContainer();
    DBJsonValue::Array array;
    if (build_) {
        array.reserve(expectedCount(container));
    }
    size_t count = 0;
    for (;;) {
        if (c_ >= end_) {
            addErrorWithCode(DBJsonErrorEndOfInput, "End of input while parsing array");
            return false;
        }
        skipWhitespace();
        if (peek() == ']') {
            ++c_;
            break;
        }
        DBJsonValue element;
        if (!scanValue(element)) {
            addErrorWithCode(DBJsonErrorParse, "Expected value while parsing array");
            return false;
        }
        ++count;
        if (build_) {
            array.push_back(std::move(element));
        }
        if (!endOfMembers(']', "Trailing comma disallowed in array")) {
            return false;
        }
    }
    leaveNesting();
    closeContainer(container, count);
    value = std::move(array);
    return true;
}

bool DBJsonParser::scanRestOfDictionary(DBJsonValue& value) {
    if (!enterNesting()) {
        return false;
    }
    const size_t container = openContainer();
    DBJsonVector<DBJsonMember> members;
    if (build_) {
        members.reserve(expectedCount(container));
    }
    size_t count = 0;
    for (;;) {
        if (c_ >= end_) {
            addErrorWithCode(DBJsonErrorEndOfInput, "End of input while parsing object");
            return false;
        }
        skipWhitespace();
        if (peek() == '}') {
            ++c_;
            break;
        }
        if (peek() != '"') {
            addErrorWithCode(DBJsonErrorParse, "Object key string expected");
            return false;
        }
        ++c_;
        std::string key;
        std::string& target = build_ ? key : key_;
        target.clear();
        if (!scanRestOfString(&target)) {
            return false;
        }
        skipWhitespace();
        if (peek() != ':') {
            addErrorWithCode(DBJsonErrorParse, "Expected ':' separating key and value");
            return false;
        }
        ++c_;
        DBJsonValue member;
        if (!scanValue(member)) {
            addErrorWithCode(DBJsonErrorParse, "Object value expected for key: " + target);
            return false;
        }
        ++count;
        if (build_) {
            members.push_back({std::move(key), std::move(member)});
        }
        if (!endOfMembers('}', "Trailing comma disallowed in object")) {
            return false;
        }
    }
    leaveNesting();
    closeContainer(container, count);
    value = DBJsonObject(std::move(members));
    return true;
}

// Appends the text to `string`; with none, only checks it.
bool DBJsonParser::scanRestOfString(std::string* string) {
    for (;;) {
        const char* start = c_;
        while (c_ < end_ && !kStringStops.stop[static_cast<unsigned char>(*c_)]) {
            ++c_;
        }
        std::string_view run(start, static_cast<size_t>(c_ - start));
        // The second pass reads text the first one has checked.
        if (!build_ && !DBJsonIsValidUTF8(run)) {
            addErrorWithCode(DBJsonErrorUnicode, "Broken unicode character");
            return false;
        }
        if (string) {
            string->append(run);
        }
        if (c_ >= end_) {
            addErrorWithCode(DBJsonErrorEndOfInput, "Unexpected EOF while parsing string");
            return false;
        }
        unsigned char ch = peek();
        ++c_;
        if (ch == '"') {
            return true;
        }
        if (ch != '\\') {
            addErrorWithCode(DBJsonErrorControlCharacter,
                             describeByte("Unescaped control character '0x%x'", ch));
            return false;
        }
        if (!scanEscape(string)) {
            return false;
        }
    }
}

bool DBJsonParser::scanEscape(std::string* string) {
    unsigned char ch = peek();
    if (c_ < end_) {
        ++c_;
    }
    char decoded = 0;
    switch (ch) {
        case '"':
        case '/':
        case '\\':
            decoded = static_cast<char>(ch);
            break;
        case 'b':
            decoded = '\b';
            break;
        case 'f':
            decoded = '\f';
            break;
        case 'n':
            decoded = '\n';
            break;
        case 'r':
            decoded = '\r';
            break;
        case 't':
            decoded = '\t';
            break;
        case 'u':
            if (!scanUnicodeChar(string)) {
                addErrorWithCode(DBJsonErrorUnicode, "Broken unicode character");
                return false;
            }
            return true;
        default:
            addErrorWithCode(DBJsonErrorEscape, describeByte("Illegal escape sequence '0x%x'", ch));
            return false;
    }
    if (string) {
        *string += decoded;
    }
    return true;
}

bool DBJsonParser::scanUnicodeChar(std::string* string) {
    uint32_t high = 0;
    if (!scanHexQuad(high)) {
        addErrorWithCode(DBJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    uint32_t codePoint = high;
    if (high >= 0xD800 && high <= 0xDBFF) {
        uint32_t low = 0;
        bool escaped = end_ - c_ >= 2 && c_[0] == '\\' && c_[1] == 'u';
        if (escaped) {
            c_ += 2;
        }
        if (!escaped || !scanHexQuad(low)) {
            addErrorWithCode(DBJsonErrorUnicode, "Missing low character in surrogate pair");
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            addErrorWithCode(DBJsonErrorUnicode, "Invalid low surrogate char");
            return false;
        }
        codePoint = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    } else if (high >= 0xDC00 && high <= 0xDFFF) {
        addErrorWithCode(DBJsonErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    if (string) {
        DBJsonAppendUTF8(*string, codePoint);
    }
    return true;
}

bool DBJsonParser::scanHexQuad(uint32_t& quad) {
    quad = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char ch = peek();
        uint32_t digit;
        if (isDigit(ch)) {
            digit = ch - '0';
        } else if (ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else if (ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else {
            addErrorWithCode(DBJsonErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        ++c_;
        quad = quad * 16 + digit;
    }
    return true;
}

// Reads one or more digits; `failure` when there is none.
bool DBJsonParser::scanNumberPart(bool allowLeadingZeros, const char* failure) {
    if (!isDigit(peek())) {
        addErrorWithCode(DBJsonErrorNumber, failure);
        return false;
    }
    if (!allowLeadingZeros && peek() == '0') {
        ++c_;
        if (isDigit(peek())) {
            addErrorWithCode(DBJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
        return true;
    }
    while (isDigit(peek())) {
        ++c_;
    }
    return true;
}

bool DBJsonParser::scanNumber(DBJsonValue& value) {
    const char* start = c_;
    if (peek() == '-') {
        ++c_;
    }
    if (!scanNumberPart(false, "No digits after initial minus")) {
        return false;
    }
    if (peek() == '.') {
        ++c_;
        if (!scanNumberPart(true, "No digits after decimal point")) {
            return false;
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c_;
        if (peek() == '+' || peek() == '-') {
            ++c_;
        }
        if (!scanNumberPart(true, "No digits after exponent")) {
            return false;
        }
    }
    std::string_view text(start, static_cast<size_t>(c_ - start));
    if (!build_) {
        if (!DBJsonNumberTextIsValid(text)) {
            addErrorWithCode(DBJsonErrorNumber, "Failed creating decimal instance");
            return false;
        }
        return true;
    }
    value = DBJsonNumber(text);
    return true;
}
