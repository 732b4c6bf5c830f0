// The JSON parser: recursive descent over the UTF-8 bytes, one scan step per construct, each
// failure adding its reason to the trace on top of the inner step's.
#include "dropbox/Classes/JSON/DBJsonParser.h"

#include <cstdio>
#include <cstring>

#include "dropbox/Classes/JSON/DBJsonUTF8.h"

namespace {

// Turns UTF-8 JSON text into a DBJsonValue by recursive descent. fragmentWithString() sets a
// cursor c_ and a limit end_ over the text, and the scan methods share and advance them;
// scanValue() picks a method from the first byte, and containers call it again for what they hold.
// Each scanRestOf method expects the opening byte to be consumed already. A scan method that fails
// adds its reason and returns false, its caller stops too, and the half-built value is thrown
// away. Container sizes are gathered before the parse and taken in the order the brackets open.
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// `format` must hold exactly one conversion that takes an unsigned int, such as %x. A backslash
// followed by q gives "Illegal escape sequence '0x71'". Text beyond 63 characters would be cut by
// snprintf.
std::string describeByte(const char* format, unsigned char byte) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(byte));
    return text;
}

// Bytes that end a plain run inside a string: the quote, the backslash and control bytes.
struct StringStops {
    // Indexed by byte value, so a char must be cast to unsigned char first; where char is signed,
    // bytes from 0x80 up would give a negative index.
    bool stop[256] = {};
    constexpr StringStops() {
        for (int i = 0; i < 0x20; ++i) {
            stop[i] = true;
        }
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
// Built at compile time, so scanRestOfString() needs just one table lookup per byte.
constexpr StringStops kStringStops;

}  // namespace

std::optional<DBJsonValue> DBJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    // A missing text differs from an empty one: the empty text goes on to scanValue() and fails
    // there with the end-of-input error.
    if (!text) {
        addErrorWithCode(DBJsonErrorNilInput, "Input was 'nil'");
        return std::nullopt;
    }
    // A parse that failed inside a container returned without leaveNesting(), so the depth has to
    // start afresh here.
    resetDepth();
    c_ = text->data();
    // The text ends at its first NUL, so whatever follows that byte is neither parsed nor reported
    // as garbage. This also lets peek() use 0 to mean the end, since no NUL lies before end_.
    const void* nul = std::memchr(c_, 0, text->size());
    end_ = nul ? static_cast<const char*>(nul) : c_ + text->size();

    // Has to run before scanValue(), because each container reserves its room from these sizes as
    // it opens.
    sizes_.scan(std::string_view(c_, static_cast<size_t>(end_ - c_)));
    DBJsonValue value;
    bool ok = scanValue(value);
    // Whitespace after the value is fine; anything else is refused, so "1 2" fails although its
    // first value was read.
    if (ok && !scanIsAtEnd()) {
        addErrorWithCode(DBJsonErrorTrailingGarbage, "Garbage after JSON");
        ok = false;
    }
    sizes_.clear();
    // The cursor points into the caller's text, which need not outlive this call, so it is not
    // kept.
    c_ = end_ = nullptr;
    return ok ? std::optional<DBJsonValue>(std::move(value)) : std::nullopt;
}

std::optional<DBJsonValue> DBJsonParser::objectWithString(std::optional<std::string_view> text) {
    std::optional<DBJsonValue> value = fragmentWithString(text);
    // The whole text is parsed before its kind is checked, so a malformed scalar reports its own
    // syntax error and a well-formed one gets the fragment error.
    if (value && !value->isContainer()) {
        addErrorWithCode(DBJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

void DBJsonParser::skipWhitespace() {
    while (c_ < end_) {
        char ch = *c_;
        // Vertical tab and form feed are skipped as well as JSON's four whitespace bytes.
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
    // peek() gives 0 at the end of the text, which the switch below turns into the end-of-input
    // error.
    unsigned char ch = peek();
    if (ch == '"') {
        ++c_;
        std::string string;
        if (!scanRestOfString(string)) {
            return false;
        }
        // Escapes grow a string piecemeal; what it holds is all it keeps.
        if (string.capacity() > string.size() + string.size() / 4 + 16) {
            // A string of 100 bytes is shrunk once its capacity exceeds 100 + 25 + 16 = 141.
            string.shrink_to_fit();
        }
        value = std::move(string);
        return true;
    }
    if (ch == '-' || isDigit(ch)) {
        // The first byte is not consumed here, since scanNumber() needs it as part of the number's
        // text.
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
    // The length test comes first so that the comparison cannot read past end_. On failure the
    // cursor stays where it was.
    if (static_cast<size_t>(end_ - c_) < rest.size() || std::string_view(c_, rest.size()) != rest) {
        addErrorWithCode(DBJsonErrorParse, failure);
        return false;
    }
    c_ += rest.size();
    return true;
}

bool DBJsonParser::scanRestOfTrue(DBJsonValue& value) {
    // Set before the rest of the word is checked; on a mismatch the false result makes the callers
    // discard it.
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
    // A closing bracket is left unread for the caller's loop, which consumes it on its next turn.
    // If the text ends after a comma, that loop reports the end of input.
    return true;
}

bool DBJsonParser::scanRestOfArray(DBJsonValue& value) {
    if (!enterNesting()) {
        return false;
    }
    DBJsonValue::Array array;
    // next() is called once per container and before any nested one is scanned, which keeps the
    // sizes in step with the opening brackets.
    array.reserve(sizes_.next());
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
        // The element is scanned in place. The reference from back() stays valid meanwhile,
        // because nested containers fill their own local arrays and do not touch this one.
        array.push_back(DBJsonValue());
        if (!scanValue(array.back())) {
            addErrorWithCode(DBJsonErrorParse, "Expected value while parsing array");
            return false;
        }
        if (!endOfMembers(']', "Trailing comma disallowed in array")) {
            return false;
        }
    }
    leaveNesting();
    value = std::move(array);
    return true;
}

bool DBJsonParser::scanRestOfDictionary(DBJsonValue& value) {
    if (!enterNesting()) {
        return false;
    }
    DBJsonVector<DBJsonMember> members;
    members.reserve(sizes_.next());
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
        members.push_back(DBJsonMember());
        if (!scanMember(members.back()) ||
            !endOfMembers('}', "Trailing comma disallowed in object")) {
            return false;
        }
    }
    leaveNesting();
    // The members are collected with repeats included; the DBJsonObject constructor then merges
    // them, so {"a":1,"a":2} becomes {"a":2}.
    value = DBJsonObject(std::move(members));
    return true;
}

bool DBJsonParser::scanMember(DBJsonMember& member) {
    if (peek() != '"') {
        addErrorWithCode(DBJsonErrorParse, "Object key string expected");
        return false;
    }
    ++c_;
    if (!scanRestOfString(member.key)) {
        return false;
    }
    skipWhitespace();
    if (peek() != ':') {
        addErrorWithCode(DBJsonErrorParse, "Expected ':' separating key and value");
        return false;
    }
    ++c_;
    // scanValue() skips the whitespace after the colon itself; only the gap before the colon
    // needed skipping here.
    if (!scanValue(member.value)) {
        addErrorWithCode(DBJsonErrorParse, "Object value expected for key: " + member.key);
        return false;
    }
    return true;
}

bool DBJsonParser::scanRestOfString(std::string& string) {
    for (;;) {
        const char* start = c_;
        while (c_ < end_ && !kStringStops.stop[static_cast<unsigned char>(*c_)]) {
            ++c_;
        }
        std::string_view run(start, static_cast<size_t>(c_ - start));
        // Checking run by run is enough: every stop byte is ASCII and cannot be part of a
        // multi-byte sequence, so a stop never splits a valid character. The check precedes the
        // end test, so a character cut off by the end of the text is reported as broken unicode.
        if (!DBJsonIsValidUTF8(run)) {
            addErrorWithCode(DBJsonErrorUnicode, "Broken unicode character");
            return false;
        }
        string.append(run);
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

bool DBJsonParser::scanEscape(std::string& string) {
    unsigned char ch = peek();
    // At the end of the text ch is 0 and the cursor must not move past end_; the default case then
    // reports the escape as '0x0'.
    if (c_ < end_) {
        ++c_;
    }
    switch (ch) {
        case '"':
        case '/':
        case '\\':
            string += static_cast<char>(ch);
            return true;
        case 'b':
            string += '\b';
            return true;
        case 'f':
            string += '\f';
            return true;
        case 'n':
            string += '\n';
            return true;
        case 'r':
            string += '\r';
            return true;
        case 't':
            string += '\t';
            return true;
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
}

bool DBJsonParser::scanUnicodeChar(std::string& string) {
    uint32_t high = 0;
    if (!scanHexQuad(high)) {
        addErrorWithCode(DBJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    uint32_t codePoint = high;
    if (high >= 0xD800 && high <= 0xDBFF) {
        uint32_t low = 0;
        // Both bytes are tested for before either is consumed, and the length check keeps c_[1]
        // inside the text.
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
    DBJsonAppendUTF8(string, codePoint);
    return true;
}

bool DBJsonParser::scanHexQuad(uint32_t& quad) {
    // Builds the value from the most significant digit: 00e9 runs through 0, 0, 14 and 14 * 16 + 9
    // = 233. The end of the text reads as 0, which is no hex digit, so a short quad fails.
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
    // Used for the integer part: "0" and "0.5" pass, "01" does not. Fractions and exponents allow
    // leading zeros, as in "1.05" or "1e05".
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
    // The grammar is walked only to find where the number ends; its value comes from the exact
    // text between start and c_, so no digits are lost to a double.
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
    // The grammar is already satisfied here, so what this can still refuse is an exponent outside
    // 32 bits, as in 1e99999999999.
    if (!DBJsonNumberTextIsValid(text)) {
        addErrorWithCode(DBJsonErrorNumber, "Failed creating decimal instance");
        return false;
    }
    value = DBJsonNumber(text);
    return true;
}
