// Readings of JSON number text: exact decimal decomposition, clamped integer and double values.
#include "dropbox/Classes/JSON/DBJsonNumber.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// Keeps a JSON number as its own text, held inside the object when short and in a length-prefixed
// heap block when long, and works out values on demand. split checks the grammar and cuts the text
// into parts; decompose turns those into plain digits and a point position, which integer reading,
// equality and the double fallback use.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number as significant digits and the position of the decimal point among them:
// value = 0.D × 10^point, sign aside. Zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    // 12.50 gives digits "125" and point 2; 0.05 gives "5" and -1.
    int64_t point = 0;
};

// Parses exponent digits; false when the value does not fit in 32 bits.
bool readExponent(std::string_view digits, int64_t& value) {
    value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Tested after every digit, so the next multiplication by ten cannot overflow 64 bits.
        if (value > std::numeric_limits<int32_t>::max()) {
            return false;
        }
    }
    return true;
}

// The views point into the text given to split and are valid only as long as it is.
struct Parts {
    bool negative = false;
    std::string_view intDigits, fracDigits;
    int64_t exponent = 0;
};

bool split(std::string_view text, Parts& parts) {
    size_t i = 0;
    parts.negative = i < text.size() && text[i] == '-';
    i += parts.negative ? 1 : 0;
    size_t start = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    parts.intDigits = text.substr(start, i - start);
    // "0" passes, while "", "-" and "01" fail.
    if (parts.intDigits.empty() || (parts.intDigits.size() > 1 && parts.intDigits[0] == '0')) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        start = ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        parts.fracDigits = text.substr(start, i - start);
        if (parts.fracDigits.empty()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            ++i;
        }
        start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        std::string_view digits = text.substr(start, i - start);
        if (digits.empty() || !readExponent(digits, parts.exponent)) {
            return false;
        }
        parts.exponent = negativeExponent ? -parts.exponent : parts.exponent;
    }
    // Anything left over, as in "1x", makes the text invalid.
    return i == text.size();
}

Decimal decompose(std::string_view text) {
    Parts parts;
    Decimal d;
    if (!split(text, parts)) {
        // Malformed text comes back with no digits, just as zero does.
        return d;
    }
    d.negative = parts.negative;
    d.digits.reserve(parts.intDigits.size() + parts.fracDigits.size());
    d.digits.append(parts.intDigits).append(parts.fracDigits);
    // For 0.05e3 this is 1 + 3 = 4 with digits "005"; dropping two leading zeros below leaves "5"
    // and point 2, which is 50.
    d.point = static_cast<int64_t>(parts.intDigits.size()) + parts.exponent;
    size_t leading = d.digits.find_first_not_of('0');
    if (leading == std::string::npos) {
        // A fresh value drops sign and exponent, so 0, -0.0 and 0e7 all read alike.
        return Decimal{};
    }
    d.digits.erase(0, leading);
    d.point -= static_cast<int64_t>(leading);
    // The point counts from the front, so trailing zeros can go: 1, 1.0 and 10e-1 all become "1"
    // with point 1.
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

}  // namespace

bool DBJsonNumberTextIsValid(std::string_view text) {
    Parts parts;
    return split(text, parts);
}

DBJsonNumber::DBJsonNumber(std::string_view text) {
    if (text.size() <= kInline) {
        length_ = static_cast<uint8_t>(text.size());
        std::memcpy(bytes_, text.data(), text.size());
        return;
    }
    // The block stores its length in 32 bits.
    if (text.size() > UINT32_MAX) {
        throw std::length_error("DBJsonNumber: text too long");
    }
    auto length = static_cast<uint32_t>(text.size());
    char* block = static_cast<char*>(::operator new(sizeof length + text.size()));
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, text.data(), text.size());
    length_ = kBoxed;
    std::memcpy(bytes_ + kPointerAt, &block, sizeof block);
}

// The bytes may carry the block's pointer; setting the other length to 0 leaves it empty and this
// object the sole owner.
DBJsonNumber::DBJsonNumber(DBJsonNumber&& other) noexcept
    : length_(std::exchange(other.length_, 0)) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
}

DBJsonNumber& DBJsonNumber::operator=(const DBJsonNumber& other) {
    // The copy is complete before the old content is given up, so a failed allocation leaves this
    // object as it was.
    if (this != &other) {
        *this = DBJsonNumber(other);
    }
    return *this;
}

DBJsonNumber& DBJsonNumber::operator=(DBJsonNumber&& other) noexcept {
    if (this != &other) {
        // The old block must go first, as the copy below overwrites the only pointer to it.
        if (length_ == kBoxed) {
            ::operator delete(boxed());
        }
        length_ = std::exchange(other.length_, 0);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
    return *this;
}

DBJsonNumber::~DBJsonNumber() {
    if (length_ == kBoxed) {
        ::operator delete(boxed());
        length_ = 0;
    }
}

char* DBJsonNumber::boxed() const {
    char* block = nullptr;
    std::memcpy(&block, bytes_ + kPointerAt, sizeof block);
    return block;
}

// The view points into this object or its block, so it must not outlive the object or a change to
// it.
std::string_view DBJsonNumber::text() const {
    if (length_ != kBoxed) {
        return std::string_view(bytes_, length_);
    }
    const char* block = boxed();
    uint32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return std::string_view(block + sizeof length, length);
}

DBJsonNumber DBJsonNumber::fromInteger(int64_t value) {
    return DBJsonNumber(std::to_string(value));
}

DBJsonNumber DBJsonNumber::fromDouble(double value) {
    // The longest shortest-form double takes 24 characters, so the buffer suffices.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The shortest form may lack a fraction or spell an exponent "e+": both are fine for JSON
    // except a bare "inf"/"nan", which callers must not pass.
    return DBJsonNumber(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

int64_t DBJsonNumber::int64Value() const {
    Decimal d = decompose(text());
    // A point of 0 or less means a size below 1, so 0.9 gives 0.
    if (d.digits.empty() || d.point <= 0) {
        return 0;
    }
    // The negative side reaches one further: 2^63 against 2^63 - 1.
    const uint64_t limit = d.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    // Point 20 means at least 10^19, beyond either limit. This also bounds the loop, since an
    // exponent may run to two billion.
    if (d.point > 19) {
        return d.negative ? std::numeric_limits<int64_t>::min()
                          : std::numeric_limits<int64_t>::max();
    }
    uint64_t magnitude = 0;
    for (int64_t i = 0; i < d.point; ++i) {
        // Positions past the stored digits are the zeros dropped earlier: 12e2 has digits "12" and
        // point 4, giving 1200. Digits after the point are never read, which cuts toward zero.
        uint64_t digit = i < static_cast<int64_t>(d.digits.size()) ? d.digits[i] - '0' : 0;
        // Tested before multiplying, so magnitude itself never passes the limit.
        if (magnitude > (limit - digit) / 10) {
            return d.negative ? std::numeric_limits<int64_t>::min()
                              : std::numeric_limits<int64_t>::max();
        }
        magnitude = magnitude * 10 + digit;
    }
    // Negating while unsigned lets 2^63 become the smallest int64_t without signed overflow.
    return d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

double DBJsonNumber::doubleValue() const {
    double value = 0;
    std::string_view text = this->text();
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc()) {
        return value;
    }
    Decimal d = decompose(text);
    // from_chars reports too large and too small alike, so the point decides: 1e400 has point 401
    // and gives DBL_MAX, 1e-400 has point -399 and gives 0.
    bool overflow = !d.digits.empty() && d.point > 0;
    double magnitude = overflow ? DBL_MAX : 0.0;
    return d.negative ? -magnitude : magnitude;
}

bool operator==(const DBJsonNumber& a, const DBJsonNumber& b) {
    if (a.text() == b.text()) {
        return true;
    }
    Decimal x = decompose(a.text());
    Decimal y = decompose(b.text());
    if (x.digits.empty() || y.digits.empty()) {
        return x.digits.empty() && y.digits.empty();
    }
    // Comparing digits avoids rounding: 9007199254740993 and 9007199254740992 stay different,
    // though as doubles they would be equal.
    return x.negative == y.negative && x.point == y.point && x.digits == y.digits;
}
