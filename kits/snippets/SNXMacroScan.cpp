// The macro scan of SNXDelegateController: one pass over a snippet's text, in UTF-16 units.
#include <map>
#include <memory>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "kits/snippets/SNXText.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/GeneralPasteboard.h"

namespace snx {

namespace {

// A macro code with its leading "%" and the ICU date pattern that stands for it.
struct DateCode {
    std::u16string_view code;
    const char* pattern;
};

// In the order they are replaced inside a token; codes match with exact case.
constexpr DateCode kDateCodes[] = {
    {u"%Y", "yyyy"}, {u"%y", "yy"},   {u"%B", "MMMM"}, {u"%b", "MMM"}, {u"%m", "MM"}, {u"%1m", "M"},
    {u"%A", "EEEE"}, {u"%a", "EEE"},  {u"%d", "dd"},   {u"%e", "d"},   {u"%H", "HH"}, {u"%I", "hh"},
    {u"%1H", "H"},   {u"%1I", "h"},   {u"%M", "mm"},   {u"%1M", "m"},  {u"%S", "ss"}, {u"%1S", "s"},
    {u"%p", "a"},    {u"%Z", "VVVV"}, {u"%z", "ZZZ"}};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Letters that continue a token; the lower-case "v" is not one of them.
bool isTokenLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z' && c != u'v');
}

// Changes ASCII letters only and keeps the length, so positions in the result also hold for the
// original text.
std::u16string asciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

// `date` with `pattern` in the current locale and zone; nullopt when ICU refuses the pattern.
// Formatters are kept per locale, zone and pattern: opening one costs more than a whole scan.
// ICU prints nothing for a letter it has no field for; such a pattern counts as refused.
bool knowsEveryLetter(std::string_view pattern) {
    // Letters between apostrophes are literal text and not checked: "HH 'at'" passes, while a bare
    // "t" is refused. A doubled apostrophe flips `quoted` twice and so changes nothing.
    static constexpr std::string_view kFields = "GyYuUrQqMLlwWdDFgEecabBhHkKmsSAzZOvVXx";
    bool quoted = false;
    for (char c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) &&
                   kFields.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> formatDate(const std::string& pattern, pf::Date date) {
    if (pattern.empty() || !knowsEveryLetter(pattern)) {
        return std::nullopt;
    }
    // One cache per thread, so no lock is needed.
    thread_local std::map<std::string, std::unique_ptr<pf::DateFormatter>> formatters;
    std::string key = pf::Locale::current().identifier() + '\n' +
                      pf::TimeZone::current().identifier() + '\n' + pattern;
    auto it = formatters.find(key);
    if (it == formatters.end()) {
        // Bounds the cache at 128 entries by dropping them all. This happens before the new one is
        // added, so `it` stays valid.
        if (formatters.size() >= 128) {
            formatters.clear();
        }
        it = formatters.emplace(key, std::make_unique<pf::DateFormatter>(pattern)).first;
    }
    std::string text = it->second->string(date);
    if (text.empty()) {
        return std::nullopt;
    }
    return text::u16(text);
}

// The result of readShift. For a unit letter without a calendar unit, `date` is simply the start
// date.
struct Shift {
    size_t end = 0;  // one past the unit letter
    std::optional<pf::Date> date;
};

// "@", a sign, a count and a unit letter at `at`; nullopt when that is not what stands there
// or when the calendar refuses the sum (the text then stays as typed).
std::optional<Shift> readShift(std::u16string_view x, size_t at, pf::Date start) {
    size_t i = at + 1;
    if (i >= x.size() || (x[i] != u'+' && x[i] != u'-')) {
        return std::nullopt;
    }
    bool negative = x[i] == u'-';
    ++i;
    size_t digits = i;
    int64_t count = 0;
    while (i < x.size() && isDigit(x[i])) {
        count = count * 10 + (x[i] - u'0');
        // Tested after each digit, so the 64-bit count cannot overflow however many follow, and
        // the signed amount fits an int: 2147483647 is accepted, 2147483648 is not.
        if (count > INT32_MAX) {
            return std::nullopt;
        }
        ++i;
    }
    // At least one digit and then a letter are required. The "v" that ends other tokens is
    // accepted here.
    if (i == digits || i >= x.size() || !(isTokenLetter(x[i]) || x[i] == u'v')) {
        return std::nullopt;
    }
    int amount = static_cast<int>(negative ? -count : count);
    std::optional<pf::Calendar::Unit> unit;
    switch (x[i]) {
        case u'Y':
            unit = pf::Calendar::Unit::Year;
            break;
        case u'M':
            unit = pf::Calendar::Unit::Month;
            break;
        case u'D':
            unit = pf::Calendar::Unit::Day;
            break;
        case u'h':
            unit = pf::Calendar::Unit::Hour;
            break;
        case u'm':
            unit = pf::Calendar::Unit::Minute;
            break;
        case u's':
            unit = pf::Calendar::Unit::Second;
            break;
        default:
            break;
    }
    // A letter the switch does not know, as in "@+3v", is still consumed with the shift but leaves
    // the date at `start`.
    Shift shift{i + 1, start};
    if (unit) {
        shift.date = pf::Calendar::current().tryAdding(*unit, amount, start);
        if (!shift.date) {
            return std::nullopt;
        }
    }
    return shift;
}

}  // namespace

// Leaves `text` untouched and answers false when the code is absent or its pattern is refused. The
// date is formatted once for all occurrences, and the search resumes behind each insertion, so
// inserted text is not searched again.
bool SNXDelegateController::replaceOldDateFormat(std::u16string_view code,
                                                 const std::string& pattern, std::u16string& text,
                                                 pf::Date date) {
    size_t at = text.find(code);
    if (at == std::u16string::npos) {
        return false;
    }
    auto formatted = formatDate(pattern, date);
    if (!formatted) {
        return false;
    }
    while (at != std::u16string::npos) {
        text.replace(at, code.size(), *formatted);
        at = text.find(code, at + formatted->size());
    }
    return true;
}

// Expands the snippet another one names. When `found` stays false the caller puts the macro text
// back. With several snippets for one abbreviation the first is used.
std::u16string SNXDelegateController::expandNested(const std::u16string& abbreviation,
                                                   bool* found) {
    *found = false;
    if (nestedBudget_ <= 0) {
        return {};
    }
    std::string typed = text::u8(abbreviation);
    auto snippets = SNXSnippetsController::snippetsController()->snippetsForAbbreviation(typed);
    if (snippets.empty()) {
        return {};
    }
    // Charged before the nested text is formatted, so if formatting leads back here the budget is
    // already smaller, and snippets that name each other come to an end.
    --nestedBudget_;
    *found = true;
    const SNXSnippet::Ptr& nested = snippets.front();
    std::string textOfNested = nested->plainSnippetReplacementSimplifying(1);
    formatPlainText(textOfNested, nullptr, nullptr, nested, typed, nested->abbreviationMode());
    return text::u16(textOfNested);
}

// Converts once around the scan, whose offsets count UTF-16 units.
void SNXDelegateController::teReplace(std::string& textToScan, pf::Date date,
                                      const pf::Value& locale, int caseConversionMode) {
    std::u16string units = text::u16(textToScan);
    teReplace(units, date, locale, caseConversionMode);
    textToScan = text::u8(units);
}

// Scans from left to right, with everything before `p` finished. Results are stepped over and not
// scanned again, so a "%Y" inside pasted text stays as it is. The case conversion comes last and
// covers the whole text, inserted parts included.
void SNXDelegateController::teReplace(std::u16string& x, pf::Date date, const pf::Value&,
                                      int caseConversionMode) {
    pf::Date current = date;
    size_t p = 0;
    while (p < x.size()) {
        const size_t z = x.find(u'%', p);
        if (z == std::u16string::npos) {
            break;
        }
        size_t i = z + 1;
        // "%%Y" becomes "%Y", and stepping past the remaining sign keeps it from being read as a
        // year code.
        if (i < x.size() && x[i] == u'%') {
            x.replace(z, 2, u"%");
            p = z + 1;
            continue;
        }
        // Digits right after the sign belong to the token, as in "%1m".
        while (i < x.size() && isDigit(x[i])) {
            ++i;
        }
        // A shift or a free pattern opens the token.
        if (i < x.size() && x[i] == u'@') {
            // Shifts start from `date`, not from `current`, so they do not add up: after "%@+1D"
            // and then "%@+1M" the date is one month ahead, without the day.
            if (auto shift = readShift(x, i, date)) {
                if (shift->date) {
                    current = *shift->date;
                }
                // Removes the shift with its "%" and leaves what follows: "%@+1D%Y" becomes "%Y",
                // formatted for the next day.
                x.erase(z, shift->end - z);
                // Only the shift went; nothing before it changed, so no text is scanned twice.
                p = z;
                continue;
            }
        } else if (x.size() - i >= 4 &&
                   asciiLower(std::u16string_view(x).substr(i, 4)) == u"date") {
            // Skips "date" and the one character after it. In "%date:yyyy-MM%" the pattern starts
            // at 6 and the closing sign is at 13. Without a closing sign the text is treated as an
            // ordinary token below.
            size_t patternStart = i + 5;
            size_t close =
                patternStart <= x.size() ? x.find(u'%', patternStart) : std::u16string::npos;
            if (close != std::u16string::npos) {
                auto formatted = formatDate(
                    text::u8(std::u16string_view(x).substr(patternStart, close - patternStart)),
                    current);
                if (formatted) {
                    x.replace(z, close + 1 - z, *formatted);
                    // Past the result: a result shorter than two units must not hide the
                    // next macro.
                    p = z + formatted->size();
                    continue;
                }
                // A pattern ICU refuses stays as typed.
                p = close + 1;
                continue;
            }
        }
        // The token ends at the first character that is no token letter, so "%Y-%m" is handled as
        // two tokens with the hyphen kept.
        while (i < x.size() && isTokenLetter(x[i])) {
            ++i;
        }
        std::u16string token = x.substr(z, i - z);
        if (token.size() == 1) {
            p = z + 1;
            continue;
        }
        std::u16string lower = asciiLower(token);
        std::u16string result;
        size_t replaceEnd = i;
        bool done = false;
        if (lower.starts_with(u"%clipboard") || lower.starts_with(u"%pasteboard")) {
            // The lengths of the two words with their "%". Letters after the word survive:
            // "%clipboards" gives the pasteboard text followed by "s". A pasteboard without a
            // string adds nothing.
            size_t skip = lower.starts_with(u"%clipboard") ? 10 : 11;
            std::optional<std::string> clip = pf::ui::GeneralPasteboard::shared()->string();
            result = text::u16(clip.value_or(std::string())) + token.substr(skip);
            done = true;
        } else if (lower == u"%snippet" && i < x.size() && x[i] == u':') {
            size_t close = x.find(u'%', i + 1);
            // An empty name, as in "%snippet:%", is not looked up.
            if (close != std::u16string::npos && close > i + 1) {
                std::u16string name = x.substr(i + 1, close - i - 1);
                bool found = false;
                result = expandNested(name, &found);
                if (!found) {
                    // Puts the macro back as typed, and `p` then moves past its closing sign, so
                    // that sign does not open another token.
                    result = u"%snippet:" + name + u"%";
                }
                replaceEnd = close + 1;
                done = true;
            }
        }
        if (!done) {
            result = token;
            // The token's only "%" is its first unit, so a code matches at the front and the
            // letters after it stay: in 2024 "%Yth" gives "2024th". A token without a known code
            // is left as it is.
            for (const DateCode& code : kDateCodes) {
                replaceOldDateFormat(code.code, code.pattern, result, current);
            }
        }
        if (result == u"%%") {
            result = u"%";
        }
        x.replace(z, replaceEnd - z, result);
        p = z + result.size();
    }
    // The lines below read the first unit, so empty text must leave here.
    if (x.empty()) {
        return;
    }
    // Two units when the text starts with a surrogate pair, so the first character is converted
    // whole.
    size_t firstLength = 1;
    text::codePointAt(x, 0, &firstLength);
    switch (caseConversionMode) {
        case kCaseUpper:
            x = text::uppercase(x);
            break;
        case kCaseFirstUpper:
            x = text::uppercase(std::u16string_view(x).substr(0, firstLength)) +
                x.substr(firstLength);
            break;
        case kCaseFirstLower:
            x = text::lowercase(std::u16string_view(x).substr(0, firstLength)) +
                x.substr(firstLength);
            break;
        default:
            break;
    }
}

}  // namespace snx
