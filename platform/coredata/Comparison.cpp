/*
 * Compares and matches attribute values for predicates and for sorting. evaluateComparison()
 * dispatches on the operator: equality and IN go through valuesEqual(), the ordering operators
 * through compareOrdered(), the string operators through stringOperator(). Where options or LIKE
 * need it, strings pass through foldString(), which decodes UTF-8, lets ICU strip and fold UTF-16,
 * and returns code points. compareForSort() is a separate path that ranks kinds of values first,
 * so it gives an answer where a predicate comparison has none.
 */
#include "platform/coredata/Comparison.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

namespace pf::detail {

namespace {

std::u32string decodeUTF8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past what it read and sets c negative for an ill-formed sequence, so the
        // loop advances on bad input too.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

// ICU's normalising and folding calls take UTF-16, so code points above U+FFFF are split into a
// surrogate pair: U+1F600 becomes D83D DE00.
std::u16string toUTF16(std::u32string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Back to code points so that later comparisons order by code point and one element is one
// character; in UTF-16 units, surrogates would sort below U+E000.
std::u32string fromUTF16(const std::u16string& s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        U16_NEXT(s.data(), i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Decomposes to NFD, then leaves out the non-spacing marks: é becomes e plus U+0301, and the e
// remains. The result stays decomposed, so it should be compared with text that went through the
// same step. If ICU fails, the input comes back unchanged.
std::u16string stripDiacritics(const std::u16string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) {
        return s;
    }
    std::u16string decomposed(s.size() * 3 + 8, u'\0');
    int32_t n = unorm2_normalize(nfd, s.data(), static_cast<int32_t>(s.size()), decomposed.data(),
                                 static_cast<int32_t>(decomposed.size()), &status);
    // On overflow ICU returns the length it needs, so the second call gets a buffer of exactly
    // that size. The missing terminator is then a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        decomposed.resize(static_cast<size_t>(n));
        n = unorm2_normalize(nfd, s.data(), static_cast<int32_t>(s.size()), decomposed.data(), n,
                             &status);
    }
    if (U_FAILURE(status)) {
        return s;
    }
    decomposed.resize(static_cast<size_t>(n));
    std::u16string out;
    out.reserve(decomposed.size());
    int32_t i = 0;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U16_NEXT(decomposed.data(), i, n, c);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            // Copies the original units from start to i, which keeps both halves of a surrogate
            // pair.
            out.append(decomposed, static_cast<size_t>(start), static_cast<size_t>(i - start));
        }
    }
    return out;
}

// Full case folding can lengthen text, as ß becomes ss; hence the spare room and the retry with
// the length ICU reports. On failure the text is returned unfolded.
std::u16string foldCase(const std::u16string& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(s.size() + 8, u'\0');
    int32_t n = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), s.data(),
                              static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<size_t>(n));
        n = u_strFoldCase(out.data(), n, s.data(), static_cast<int32_t>(s.size()),
                          U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status)) {
        return s;
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

// Numbers, booleans and dates as one double-valued scale (dates never meet numbers:
// predicates are checked against attribute types first).
std::optional<double> scalar(const Value& v) {
    if (auto b = v.boolean()) {
        return *b ? 1.0 : 0.0;
    }
    if (auto d = v.date()) {
        return d->timeIntervalSinceReferenceDate();
    }
    return v.number();
}

std::optional<int> compareScalars(const Value& a, const Value& b) {
    auto ai = a.integer();
    auto bi = b.integer();
    // Integers are compared as integers because a double cannot tell 9007199254740993 from
    // 9007199254740992.
    if (ai && bi) {
        return *ai < *bi ? -1 : (*ai > *bi ? 1 : 0);
    }
    // A date against anything else has no order, although scalar() would turn both into doubles.
    if (a.date().has_value() != b.date().has_value()) {
        return std::nullopt;
    }
    auto x = scalar(a);
    auto y = scalar(b);
    if (!x || !y) {
        return std::nullopt;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

int compareStrings(const std::string& a, const std::string& b, unsigned options) {
    // UTF-8 bytes sort in the same order as the code points they encode, so without options no
    // decoding is needed.
    if (options == 0) {
        int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    std::u32string x = foldString(a, options);
    std::u32string y = foldString(b, options);
    int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool valuesEqual(const Value& a, const Value& b, unsigned options) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    const std::string* sa = a.string();
    const std::string* sb = b.string();
    if (sa && sb) {
        return options ? compareStrings(*sa, *sb, options) == 0 : *sa == *sb;
    }
    // No result here means the values share no scale; they then fall to Value's own equality.
    if (auto c = compareScalars(a, b)) {
        return *c == 0;
    }
    return a == b;
}

// An empty result means the two cannot be ordered. evaluateComparison() turns that into false for
// all four ordering operators, so a false Less does not imply GreaterOrEqual.
std::optional<int> compareOrdered(const Value& a, const Value& b, unsigned options) {
    const std::string* sa = a.string();
    const std::string* sb = b.string();
    if (sa && sb) {
        return compareStrings(*sa, *sb, options);
    }
    return compareScalars(a, b);
}

bool stringOperator(ComparisonOperator op, unsigned options, const std::string& s,
                    const std::string& p) {
    // LIKE decodes even without options, so that ? stands for one code point and not for one byte.
    if (op == ComparisonOperator::Like) {
        std::u32string text = foldString(s, options);
        std::u32string pattern = foldString(p, options);
        return likeMatch(pattern, text);
    }
    if (options == 0) {
        switch (op) {
            case ComparisonOperator::BeginsWith:
                return s.compare(0, p.size(), p) == 0 && s.size() >= p.size();
            case ComparisonOperator::EndsWith:
                // The size test comes first: with a longer p the subtraction would wrap, and
                // compare() would throw for a start past the end. An empty p matches under all
                // three of these operators.
                return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
            default:
                return s.find(p) != std::string::npos;
        }
    }
    std::u32string text = foldString(s, options);
    std::u32string part = foldString(p, options);
    switch (op) {
        case ComparisonOperator::BeginsWith:
            return text.compare(0, part.size(), part) == 0 && text.size() >= part.size();
        case ComparisonOperator::EndsWith:
            return text.size() >= part.size() &&
                   text.compare(text.size() - part.size(), part.size(), part) == 0;
        default:
            return text.find(part) != std::u32string::npos;
    }
}

}  // namespace

std::u32string foldString(std::string_view utf8, unsigned options) {
    std::u32string points = decodeUTF8(utf8);
    if (options == 0) {
        return points;
    }
    std::u16string s = toUTF16(points);
    // Marks are stripped before case is folded, and the order matters: folding turns the combining
    // iota U+0345 into a full letter, which stripping would then leave in place.
    if (options & kDiacriticInsensitive) {
        s = stripDiacritics(s);
    }
    if (options & kCaseInsensitive) {
        s = foldCase(s);
    }
    return fromUTF16(s);
}

bool likeMatch(std::u32string_view pattern, std::u32string_view text) {
    // Greedy match that backtracks only to the last star: linear for typical patterns,
    // at worst pattern length times text length.
    size_t p = 0, t = 0;
    size_t starP = std::u32string_view::npos, starT = 0;
    while (t < text.size()) {
        // A star in the pattern is kept out of this branch even when the text holds a star too;
        // otherwise it would be used up as a plain character and match just one.
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t]) &&
            pattern[p] != U'*') {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // Notes where the star stands and first lets it match nothing.
            starP = p++;
            starT = t;
        } else if (starP != std::u32string_view::npos) {
            // Mismatch: the last star takes one more character and matching resumes behind it. For
            // a*c on abcc, the star takes b, then c fits too early with text left over, so the
            // star takes bc and the last c ends the match.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern can match only if it is stars.
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

bool evaluateComparison(ComparisonOperator op, unsigned options, const Value& lhs,
                        const Value& rhs) {
    switch (op) {
        case ComparisonOperator::Equal:
            return valuesEqual(lhs, rhs, options);
        case ComparisonOperator::NotEqual:
            // Exact negation of Equal, so nil differs from every non-nil value and a pair of
            // unrelated types is NotEqual as well.
            return !valuesEqual(lhs, rhs, options);
        case ComparisonOperator::Less:
        case ComparisonOperator::LessOrEqual:
        case ComparisonOperator::Greater:
        case ComparisonOperator::GreaterOrEqual: {
            if (lhs.isNull() || rhs.isNull()) {
                return false;
            }
            auto c = compareOrdered(lhs, rhs, options);
            if (!c) {
                return false;
            }
            switch (op) {
                case ComparisonOperator::Less:
                    return *c < 0;
                case ComparisonOperator::LessOrEqual:
                    return *c <= 0;
                case ComparisonOperator::Greater:
                    return *c > 0;
                default:
                    return *c >= 0;
            }
        }
        case ComparisonOperator::In: {
            const Value::Array* items = rhs.array();
            if (lhs.isNull() || !items) {
                return false;
            }
            for (const Value& item : *items) {
                if (valuesEqual(lhs, item, options)) {
                    return true;
                }
            }
            return false;
        }
        case ComparisonOperator::BeginsWith:
        case ComparisonOperator::EndsWith:
        case ComparisonOperator::Contains:
        case ComparisonOperator::Like: {
            const std::string* s = lhs.string();
            const std::string* p = rhs.string();
            return s && p && stringOperator(op, options, *s, *p);
        }
    }
    return false;
}

namespace {

template <typename T>
int order(T x, T y) {
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Sorts compare one column's values, mostly of one type: those go straight.
std::optional<int> compareSameType(const Value& a, const Value& b) {
    if (a.type() != b.type()) {
        return std::nullopt;
    }
    // Null, boolean and the types not listed go back to compareForSort()'s ranking, two nulls
    // included.
    switch (a.type()) {
        case Value::Type::Date:
            return order(a.date()->timeIntervalSinceReferenceDate(),
                         b.date()->timeIntervalSinceReferenceDate());
        case Value::Type::Real:
            return order(*a.real(), *b.real());
        case Value::Type::Integer:
            return order(*a.integer(), *b.integer());
        case Value::Type::String:
            return compareStrings(*a.string(), *b.string(), 0);
        default:
            return std::nullopt;
    }
}

// nil first, then numbers (booleans and dates count as numbers), strings, everything else.
int sortRank(const Value& v) {
    if (v.isNull()) {
        return 0;
    }
    if (v.isNumber() || v.boolean() || v.date()) {
        return 1;
    }
    return v.string() ? 2 : 3;
}

// Orders by the common prefix, bytes taken as unsigned, then by length: 01 02 comes before 01 02
// 00. Values of the last rank that are not both data tie at 0.
int compareData(const Value& a, const Value& b) {
    const Value::Data* da = a.data();
    const Value::Data* db = b.data();
    if (!da || !db) {
        return 0;
    }
    size_t n = std::min(da->size(), db->size());
    int c = n ? std::memcmp(da->data(), db->data(), n) : 0;
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return order(da->size(), db->size());
}

}  // namespace

int compareForSort(const Value& a, const Value& b) {
    if (std::optional<int> same = compareSameType(a, b)) {
        return *same;
    }
    int ra = sortRank(a), rb = sortRank(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    switch (ra) {
        case 0:
            return 0;
        // Unlike compareScalars(), this orders a date against a number, since a sort needs an
        // answer for each pair. Rank 1 holds just the kinds scalar() can convert.
        case 1: {
            auto ai = a.integer();
            auto bi = b.integer();
            return ai && bi ? order(*ai, *bi) : order(*scalar(a), *scalar(b));
        }
        case 2:
            return compareStrings(*a.string(), *b.string(), 0);
        default:
            return compareData(a, b);
    }
}

}  // namespace pf::detail
