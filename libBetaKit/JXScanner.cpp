// JXScanner: tokens, white space, strings and numbers of the JSON decoder.
#include "libBetaKit/JXScanner.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "libBetaKit/BKUTF8.h"
#include "libBetaKit/BetaKitJKSerializer.h"

namespace {

// Splits JSON bytes into tokens for a parser that calls next() until it fails or the document is
// complete. next() skips white space, marks the token's position for error reports and dispatches
// on the first byte. Strings are first scanned in place and go through a decoding buffer when that
// is not enough; numbers are delimited first and then converted. Strings and numbers also leave
// with a hash and a byte range for the token cache. The first error is kept and later ones are
// dropped, so inner code can report a precise fault and outer code a general one.
constexpr uint32_t kStringHashStart = 1402737925U;

// Multiplies by 33 and adds each byte, wrapping at 32 bits. Starting from 1402737925, the string
// "a" gives 3340678662.
uint32_t hashBytes(uint32_t hash, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        hash = hash * 33 + p[i];
    }
    return hash;
}

// The value of a hex digit in either case, or -1 for any other byte, which readHex4 takes as the
// fault signal.
int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// next() tests the result as a condition, so JXTokenTypeInvalid has to be zero for other bytes to
// fall through to the string, literal and number branches.
JXTokenType punctuation(uint8_t c) {
    switch (c) {
        case '{':
            return JXTokenTypeObjectBegin;
        case '}':
            return JXTokenTypeObjectEnd;
        case '[':
            return JXTokenTypeArrayBegin;
        case ']':
            return JXTokenTypeArrayEnd;
        case ':':
            return JXTokenTypeSeparator;
        case ',':
            return JXTokenTypeComma;
        default:
            return JXTokenTypeInvalid;
    }
}

// Whether a number too large or too small for a double lies above 1 in magnitude: the decimal
// exponent of its first significant digit decides.
bool overflows(const std::string& text) {
    long position = 0;  // decimal exponent of the first significant digit, before the "e" part
    bool seenDigit = false, afterPoint = false;
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
        } else if (!seenDigit && text[i] != '0') {
            seenDigit = true;
            position -= afterPoint ? 1 : 0;
        } else if (!seenDigit) {
            // Zeros before the first significant digit lower its exponent when they follow the
            // point; zeros before the point change nothing.
            position -= afterPoint ? 1 : 0;
        } else if (!afterPoint) {
            ++position;
        }
    }
    long exponent = 0;
    if (i + 1 < text.size()) {
        // from_chars does not accept a leading plus sign, so it is stepped over. A minus sign is
        // left in place.
        size_t from = i + 1 + (text[i + 1] == '+' ? 1 : 0);
        auto r = std::from_chars(text.data() + from, text.data() + text.size(), exponent);
        // from_chars leaves exponent untouched when it is out of range, so a huge value of the
        // same sign stands in and decides the sum.
        if (r.ec == std::errc::result_out_of_range) {
            exponent = text[from] == '-' ? -(1L << 40) : (1L << 40);
        }
    }
    return seenDigit && position + exponent > 0;
}

// Whether the part before the exponent is zero. The exponent's digits must not count, since 0e999
// is still zero.
bool allZeroDigits(const std::string& text) {
    for (char c : text) {
        if (c == 'e' || c == 'E') {
            break;
        }
        if (c >= '1' && c <= '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

JXScanner::JXScanner(const uint8_t* bytes, size_t length, uint32_t options)
    : bytes_(bytes), length_(length), options_(options) {}

// Keeps the first error and ignores later calls. The offset is that of the faulty byte, while the
// line is the one on which the current token starts.
void JXScanner::errorAt(const std::string& message, size_t offset) {
    if (error_) {
        return;
    }
    pf::Error e(kJXErrorDomain, -1, message);
    e.userInfo["NSLocalizedDescription"] = pf::Value(message);
    e.userInfo["JXAtIndexKey"] = pf::Value(static_cast<int64_t>(offset));
    e.userInfo["JXLineNumberKey"] = pf::Value(static_cast<int64_t>(tokenLineNumber_));
    error_ = std::move(e);
}

// Reports at the position of the last beginToken(), so a parser complaint about a token points at
// its first byte.
void JXScanner::error(const std::string& message) {
    errorAt(message, tokenOffset_);
}

// The raw input slice, so a string keeps its quotes and escapes. It needs a token that next() has
// completed, because end is set there.
std::string JXScanner::tokenText(const JXParseToken& token) const {
    return std::string(reinterpret_cast<const char*>(bytes_) + token.start,
                       token.end - token.start);
}

// The byte length of the line break at this position, or 0 if there is none. A CR LF pair gives 2,
// so it counts as one line. With the Unicode option, U+2028 and U+2029 give 3 and U+0085 gives 2.
// The position must be inside the input.
size_t JXScanner::newlineLength(size_t at) const {
    uint8_t c = bytes_[at];
    if (c == '\n') {
        return 1;
    }
    if (c == '\r') {
        return at + 1 < length_ && bytes_[at + 1] == '\n' ? 2 : 1;
    }
    if (options_ & JXParseOptionUnicodeNewlines) {
        if (c == 0xE2 && at + 2 < length_ && bytes_[at + 1] == 0x80 &&
            (bytes_[at + 2] == 0xA8 || bytes_[at + 2] == 0xA9)) {
            return 3;
        }
        if (c == 0xC2 && at + 1 < length_ && bytes_[at + 1] == 0x85) {
            return 2;
        }
    }
    return 0;
}

void JXScanner::skipComment(bool block) {
    offset_ += 2;
    while (offset_ < length_) {
        if (block && bytes_[offset_] == '*' && offset_ + 1 < length_ &&
            bytes_[offset_ + 1] == '/') {
            offset_ += 2;
            return;
        }
        size_t newline = newlineLength(offset_);
        if (newline && !block) {
            return;  // the newline itself is white space of the caller
        }
        // Newlines inside a block comment are counted here, or line numbers after the comment
        // would be too low.
        if (newline) {
            offset_ += newline;
            ++lineNumber_;
            lineStart_ = offset_;
        } else {
            ++offset_;
        }
    }
}

// Stops at the first byte that is neither blank, newline nor, with the option set, the start of a
// comment. It also keeps lineNumber_ current, so a newline must not be stepped over elsewhere
// without counting it.
void JXScanner::skipWhitespace() {
    while (offset_ < length_) {
        uint8_t c = bytes_[offset_];
        if (c == ' ' || c == '\t') {
            ++offset_;
            continue;
        }
        if (size_t newline = newlineLength(offset_)) {
            offset_ += newline;
            ++lineNumber_;
            lineStart_ = offset_;
            continue;
        }
        if ((options_ & JXParseOptionComments) && c == '/' && offset_ + 1 < length_ &&
            (bytes_[offset_ + 1] == '*' || bytes_[offset_ + 1] == '/')) {
            skipComment(bytes_[offset_ + 1] == '*');
            continue;
        }
        return;
    }
}

// Leaves offset_ alone on a mismatch. The byte after the word is not examined: in [truex] the
// literal is accepted and the x fails as the next token.
bool JXScanner::scanLiteral(JXParseToken& token, const char* word, JXTokenType type) {
    size_t n = std::strlen(word);
    // At least one byte must follow a literal.
    if (offset_ + n < length_ && std::memcmp(bytes_ + offset_, word, n) == 0) {
        offset_ += n;
        token.type = type;
        return true;
    }
    return false;
}

// Records where errors will point. It must run after the white space is skipped, or they would
// point at the gap before the token.
void JXScanner::beginToken() {
    tokenOffset_ = offset_;
    tokenLineNumber_ = lineNumber_;
    tokenLineStart_ = lineStart_;
}

bool JXScanner::next(JXParseToken& token) {
    skipWhitespace();
    beginToken();
    // Clears the previous token's values, so no type or number survives into this one.
    token = JXParseToken();
    token.start = offset_;
    bool ok = false;
    if (offset_ < length_) {
        uint8_t c = bytes_[offset_];
        if (JXTokenType single = punctuation(c)) {
            token.type = single;
            ++offset_;
            ok = true;
        } else if (c == '"') {
            ok = scanString(token);
        } else if (c == 't' || c == 'f' || c == 'n') {
            ok = scanLiteral(token,
                             c == 't'   ? "true"
                             : c == 'f' ? "false"
                                        : "null",
                             c == 't'   ? JXTokenTypeTrue
                             : c == 'f' ? JXTokenTypeFalse
                                        : JXTokenTypeNull);
        } else if (c == '-' || isDigit(c)) {
            ok = scanNumber(token);
        }
        // A misspelled literal does not return here: it has recorded nothing yet and takes the
        // general message below.
        if (!ok && (c == '"' || c == '-' || isDigit(c))) {
            return false;  // the string or number reported its own error
        }
    }
    if (!ok) {
        error(
            "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', "
            "'\"STRING\"', 'NUMBER'.");
        return false;
    }
    token.end = offset_;
    return true;
}

// Fast path for a string without escapes. The value points straight into the input, so nothing is
// copied. A backslash, control character or bad UTF-8 ends the attempt, and the slow path starts
// again after the opening quote, since offset_ has not moved.
bool JXScanner::scanString(JXParseToken& token) {
    size_t i = offset_ + 1;
    while (i < length_) {
        uint8_t c = bytes_[i];
        if (c == '"') {
            token.type = JXTokenTypeString;
            token.valueType = JXValueTypeString;
            token.valueBytes = bytes_ + offset_ + 1;
            token.valueLength = i - offset_ - 1;
            token.hash = hashBytes(kStringHashStart, token.valueBytes, token.valueLength);
            offset_ = i + 1;
            return true;
        }
        if (c == '\\' || c < 0x20) {
            break;
        }
        if (c >= 0x80) {
            uint32_t cp;
            int n = BKDecodeUTF8(bytes_ + i, length_ - i, &cp);
            // The length is tested first, because cp is of use only after a successful decode.
            if (n <= 0 || BKIsNoncharacter(cp)) {
                break;
            }
            i += static_cast<size_t>(n);
        } else {
            ++i;
        }
    }
    return scanStringSlow(token, offset_ + 1);
}

// Reports a Unicode fault, or with the loose option appends U+FFFD and returns true so that
// scanning goes on. It does not move the position: the caller must step past the bad input itself,
// or the loop would meet it again.
bool JXScanner::fault(const char* message, size_t at) {
    if (options_ & JXParseOptionLooseUnicode) {
        appendCodePoint(0xFFFD);
        return true;
    }
    errorAt(message, at);
    return false;
}

void JXScanner::appendCodePoint(uint32_t cp) {
    uint8_t utf8[4];
    size_t n = BKEncodeUTF8(cp, utf8);
    tokenBuffer_.append(reinterpret_cast<const char*>(utf8), n);
}

// Decodes the string into tokenBuffer_. The token's value points into that buffer, so it is good
// until the next string that takes this path; the caller has to use or copy it first.
bool JXScanner::scanStringSlow(JXParseToken& token, size_t i) {
    tokenBuffer_.clear();
    bool ok = true;
    while (ok && i < length_ && bytes_[i] != '"') {
        uint8_t c = bytes_[i];
        if (c < 0x20) {
            char message[64];
            std::snprintf(message, sizeof message,
                          "Invalid character < 0x20 found in string: 0x%2.2x.", c);
            // Calls errorAt directly and not fault, so a raw control character such as an
            // unescaped newline is refused even with the loose option.
            errorAt(message, i);
            ok = false;
        } else if (c == '\\') {
            ok = scanEscape(&i);
        } else if (c < 0x80) {
            tokenBuffer_ += static_cast<char>(c);
            ++i;
        } else {
            uint32_t cp;
            int n = BKDecodeUTF8(bytes_ + i, length_ - i, &cp);
            if (n > 0 && !BKIsNoncharacter(cp)) {
                tokenBuffer_.append(reinterpret_cast<const char*>(bytes_ + i),
                                    static_cast<size_t>(n));
                i += static_cast<size_t>(n);
            } else if (n == 0) {
                // A sequence cut off by the end of the input. Even when fault lets it pass,
                // setting i to the end makes the string fail as unterminated below.
                ok = fault("End of buffer reached while parsing UTF8 in \"\" string.", i);
                i = length_;
            } else {
                ok = fault("Illegal UTF8 sequence found in \"\" string.", i);
                // Steps over the rejected bytes: a negative n gives their count for a malformed
                // sequence, a positive n is the length of a well-formed noncharacter.
                i += static_cast<size_t>(n < 0 ? -n : n);
            }
        }
    }
    // Reached both for an earlier fault and for a missing closing quote. After an earlier fault
    // this message is dropped and the precise one stays.
    if (!ok || i >= length_) {
        errorAt("Invalid string.", i);
        return false;
    }
    token.type = JXTokenTypeString;
    token.valueType = JXValueTypeString;
    token.valueBytes = reinterpret_cast<const uint8_t*>(tokenBuffer_.data());
    token.valueLength = tokenBuffer_.size();
    token.hash = hashBytes(kStringHashStart, token.valueBytes, token.valueLength);
    offset_ = i + 1;
    return true;
}

// Handles the escape whose backslash is at *at, appends its character and moves *at past it. False
// means a recorded error.
bool JXScanner::scanEscape(size_t* at) {
    size_t i = *at + 1;
    if (i >= length_) {
        *at = length_;
        return true;  // unterminated: the caller reports it
    }
    static const char from[] = "\"\\/bfnrt";
    static const char to[] = "\"\\/\b\f\n\r\t";
    // strchr also finds the terminating zero of its table, so a zero byte after the backslash
    // needs the second test to be refused.
    if (const char* hit = std::strchr(from, bytes_[i]); hit && bytes_[i]) {
        tokenBuffer_ += to[hit - from];
        *at = i + 1;
        return true;
    }
    if (bytes_[i] == 'u') {
        *at = i - 1;
        return scanUnicodeEscape(at);
    }
    errorAt("Invalid escape sequence found in \"\" string.", *at);
    return false;
}

// Reads four hex digits, most significant first. The caller must make sure that all four lie
// within the input.
bool JXScanner::readHex4(size_t at, uint32_t* value) {
    *value = 0;
    for (size_t k = 0; k < 4; ++k) {
        int h = hexValue(bytes_[at + k]);
        if (h < 0) {
            char message[120];
            std::snprintf(message, sizeof message,
                          "Unexpected character found in \\u Unicode escape sequence.  Found "
                          "'%c', expected [0-9a-fA-F].",
                          bytes_[at + k]);
            errorAt(message, at + k);
            return false;
        }
        *value = (*value << 4) | static_cast<uint32_t>(h);
    }
    return true;
}

bool JXScanner::scanUnicodeEscape(size_t* at) {
    size_t i = *at;  // at the backslash
    // The whole escape takes six bytes: backslash, u and four digits. With fewer left, moving to
    // the end makes the caller report an invalid string.
    if (i + 6 > length_) {
        *at = length_;
        return true;  // unterminated
    }
    uint32_t cp;
    if (!readHex4(i + 2, &cp)) {
        return false;
    }
    *at = i + 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        size_t j = i + 6;
        if (j + 1 >= length_ || bytes_[j] != '\\' || bytes_[j + 1] != 'u') {
            return fault(
                "Required a second \\u Unicode escape sequence following a surrogate "
                "\\u Unicode escape sequence.",
                j);
        }
        if (j + 6 > length_) {
            *at = length_;
            return true;
        }
        uint32_t low;
        if (!readHex4(j + 2, &low)) {
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            // The second escape is read again on its own.
            return fault("Illegal \\u Unicode escape sequence.", j);
        }
        // Joins the two halves, ten bits each. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        *at = j + 6;
    } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
        return fault("Illegal \\u Unicode escape sequence.", i);
    }
    if (BKIsNoncharacter(cp)) {
        return fault("Illegal \\u Unicode escape sequence.", i);
    }
    appendCodePoint(cp);
    return true;
}

// Finds the extent of the number by the JSON grammar before any conversion, so forms that
// from_chars would take but JSON forbids, such as "1.", do not get through.
bool JXScanner::scanNumber(JXParseToken& token) {
    size_t i = offset_;
    bool negative = bytes_[i] == '-', isDouble = false;
    i += negative ? 1 : 0;
    // Advances over a run of digits and returns false if there was none, which is how "1." and
    // "1e+" fail.
    auto digits = [&]() {
        size_t from = i;
        while (i < length_ && isDigit(bytes_[i])) {
            ++i;
        }
        return i > from;
    };
    bool ok = i < length_ && isDigit(bytes_[i]);
    if (ok && bytes_[i] == '0') {
        // In [01] the number is 0, and the 1 becomes a separate token that the parser refuses as
        // an unexpected value.
        ++i;  // a digit after a leading zero ends the number
    } else if (ok) {
        digits();
    }
    if (ok && i < length_ && bytes_[i] == '.') {
        ++i;
        isDouble = true;
        ok = digits();
    }
    if (ok && i < length_ && (bytes_[i] == 'e' || bytes_[i] == 'E')) {
        ++i;
        isDouble = true;
        if (i < length_ && (bytes_[i] == '+' || bytes_[i] == '-')) {
            ++i;
        }
        ok = digits();
    }
    // A number must be followed by at least one byte. Inside a complete document there is always a
    // bracket or comma after it, so one that touches the end means truncated input.
    if (!ok || i >= length_) {
        errorAt("Invalid number.", i < length_ ? i : length_);
        return false;
    }
    // Set here and not left to next(), because the conversion reads the number through start and
    // end.
    token.start = offset_;
    token.end = i;
    offset_ = i;
    isDouble = isDouble || (negative && token.end - token.start == 2);  // "-0"
    return convertNumber(token, isDouble, negative);
}

// Converts the delimited text to a double, a signed or an unsigned 64-bit integer. A fraction or
// an exponent calls for a double, so 1e2 is not an integer; an integer outside its range is an
// error and is not turned into a double.
bool JXScanner::convertNumber(JXParseToken& token, bool isDouble, bool negative) {
    token.type = JXTokenTypeNumber;
    const char* first = reinterpret_cast<const char*>(bytes_) + token.start;
    const char* last = reinterpret_cast<const char*>(bytes_) + token.end;
    std::from_chars_result r{};
    uint32_t hash;
    if (isDouble) {
        if (!convertDouble(token)) {
            return false;
        }
        // convertDouble has made its own checks, so r is set to look like a complete, successful
        // conversion for the shared tests below.
        r.ptr = last;
        hash = 0x539C1512U;
    } else if (negative) {
        token.valueType = JXValueTypeLongLong;
        r = std::from_chars(first, last, token.longLongValue);
        // -9223372036854775808 still fits; one less is refused.
        if (r.ec == std::errc::result_out_of_range) {
            errorAt("The value '" + std::string(first, last) +
                        "' exceeded the minimum value that could be represented: " +
                        std::to_string(INT64_MIN) + ".",
                    token.start);
            return false;
        }
        hash = 0x539C150CU + static_cast<uint32_t>(token.longLongValue);
    } else {
        token.valueType = JXValueTypeUnsignedLongLong;
        r = std::from_chars(first, last, token.unsignedLongLongValue);
        // 18446744073709551615 still fits; one more is refused.
        if (r.ec == std::errc::result_out_of_range) {
            errorAt("The value '" + std::string(first, last) +
                        "' exceeded the maximum value that could be represented: " +
                        std::to_string(UINT64_MAX) + ".",
                    token.start);
            return false;
        }
        hash = 0x539C1510U + static_cast<uint32_t>(token.unsignedLongLongValue);
    }
    if (r.ec != std::errc()) {
        errorAt("Invalid number.", token.start);
        return false;
    }
    if (r.ptr != last) {
        errorAt("The conversion function did not consume all of the number tokens characters.",
                token.start);
        return false;
    }
    uint8_t valueBytes[8];
    std::memcpy(valueBytes, &token.unsignedLongLongValue, 8);
    // The hash comes from the converted value with a seed for its kind, but the range set next is
    // the source text. 1.0 and 1.00 therefore hash alike while presenting different bytes to the
    // cache.
    token.hash = hashBytes(hash, valueBytes, 8);
    token.valueBytes = bytes_ + token.start;
    token.valueLength = token.end - token.start;
    return true;
}

bool JXScanner::convertDouble(JXParseToken& token) {
    token.valueType = JXValueTypeDouble;
    const char* first = reinterpret_cast<const char*>(bytes_) + token.start;
    const char* last = reinterpret_cast<const char*>(bytes_) + token.end;
    // from_chars ignores the process locale, which a host may have set to a comma decimal.
    auto r = std::from_chars(first, last, token.doubleValue);
    if (r.ec == std::errc::result_out_of_range) {
        std::string text(first, last);
        if (allZeroDigits(text)) {
            // from_chars does not store a value on a range error, so zero is set by hand, keeping
            // the sign of the text.
            token.doubleValue = *first == '-' ? -0.0 : 0.0;
            return true;
        }
        // A subnormal result is a value; only overflow and underflow to zero are errors.
        errorAt("The value '" + text + "' could not be represented as a 'double' due to " +
                    (overflows(text) ? "overflow" : "underflow") + ".",
                token.start);
        return false;
    }
    // The scanned text must be used up completely; a partial conversion would silently drop
    // digits.
    if (r.ec != std::errc() || r.ptr != last) {
        errorAt(r.ec != std::errc() ? "Invalid number."
                                    : "The conversion function did not consume all of the "
                                      "number tokens characters.",
                token.start);
        return false;
    }
    return true;
}
