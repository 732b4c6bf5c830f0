/*
 * Turns dates into text and back through an ICU formatter that each object opens lazily and
 * caches. The setters store a setting and drop the cache; the next call that needs ICU gets a
 * fresh formatter from formatter(), built from the settings then in force. The const methods can
 * therefore fill the mutable cache, with no lock, so threads must not share an object without
 * their own locking. If ICU cannot open a formatter, results that depend on it come back empty or
 * nullopt.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/udat.h>

#include "platform/foundation/ICUString.h"

namespace pf {
namespace {

// The header keeps the formatter as void*, so this deleter restores the type that udat_close
// needs.
void closeFormatter(void* f) {
    if (f) {
        udat_close(static_cast<UDateFormat*>(f));
    }
}

UDateFormatStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::None:
            return UDAT_NONE;
        case DateFormatter::Style::Short:
            return UDAT_SHORT;
        case DateFormatter::Style::Medium:
            return UDAT_MEDIUM;
        case DateFormatter::Style::Long:
            return UDAT_LONG;
        case DateFormatter::Style::Full:
            return UDAT_FULL;
    }
    // Reached only when the value is none of the enumerators.
    return UDAT_NONE;
}

// Collects ICU's names from index `first` on, dropping empty ones. For weekdays `first` is 1, so
// ICU's index 1 (Sunday) lands at result[0].
std::vector<std::string> symbols(const UDateFormat* f, UDateFormatSymbolType type, int first) {
    std::vector<std::string> result;
    int32_t count = udat_countSymbols(f, type);
    for (int32_t i = first; i < count; ++i) {
        std::string s = icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
            return udat_getSymbols(f, type, i, buffer, capacity, status);
        });
        if (!s.empty()) {
            result.push_back(std::move(s));
        }
    }
    return result;
}

}  // namespace

// The deleter is a plain function pointer, so it has to be passed even while there is no
// formatter.
DateFormatter::DateFormatter()
    : locale_(Locale::current()),
      timeZone_(TimeZone::current()),
      formatter_(nullptr, closeFormatter) {}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle) : DateFormatter() {
    dateStyle_ = dateStyle;
    timeStyle_ = timeStyle;
}

DateFormatter::DateFormatter(std::string pattern) : DateFormatter() {
    pattern_ = std::move(pattern);
}

// Copies the settings but not the ICU handle, which has one owner that closes it; the copy opens
// its own on first use.
DateFormatter::DateFormatter(const DateFormatter& other)
    : dateStyle_(other.dateStyle_),
      timeStyle_(other.timeStyle_),
      pattern_(other.pattern_),
      locale_(other.locale_),
      timeZone_(other.timeZone_),
      formatter_(nullptr, closeFormatter) {}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    dateStyle_ = other.dateStyle_;
    timeStyle_ = other.timeStyle_;
    pattern_ = other.pattern_;
    locale_ = other.locale_;
    timeZone_ = other.timeZone_;
    // The old handle was built from the old settings. Assigning an object to itself merely costs a
    // reopening.
    invalidate();
    return *this;
}

DateFormatter::~DateFormatter() = default;

// Clears the pattern, since formatter() would prefer it to the styles. The time style keeps its
// earlier value.
void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    pattern_.reset();
    invalidate();
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    pattern_.reset();
    invalidate();
}

// The stored styles survive and apply again once a style setter clears the pattern.
void DateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    invalidate();
}

void DateFormatter::setLocale(Locale locale) {
    locale_ = std::move(locale);
    invalidate();
}

void DateFormatter::setTimeZone(TimeZone zone) {
    timeZone_ = std::move(zone);
    invalidate();
}

// Returns a borrowed handle, valid until the next setter or assignment. A failed opening is not
// cached, so the next call tries again.
void* DateFormatter::formatter() const {
    if (formatter_) {
        return formatter_.get();
    }
    std::u16string zone = icu::toUChars(timeZone_.identifier());
    std::u16string pattern = icu::toUChars(pattern_.value_or(""));
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* f;
    // A pattern set to the empty string still counts as set, so it wins over the styles.
    if (pattern_) {
        f = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale_.identifier().c_str(), icu::uchars(zone),
                      icu::length(zone), icu::uchars(pattern), icu::length(pattern), &status);
    } else if (dateStyle_ == Style::None && timeStyle_ == Style::None) {
        // No styles formats as the empty string, as the platform's formatter does.
        f = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale_.identifier().c_str(), icu::uchars(zone),
                      icu::length(zone), u"", 0, &status);
    } else {
        // ICU takes the time style before the date style.
        f = udat_open(icuStyle(timeStyle_), icuStyle(dateStyle_), locale_.identifier().c_str(),
                      icu::uchars(zone), icu::length(zone), nullptr, -1, &status);
    }
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // Strict parsing makes date() reject 30 February instead of rolling it into March.
    udat_setLenient(f, false);
    formatter_.reset(f);
    return f;
}

// Answers from the stored pattern without opening ICU; otherwise asks the open formatter what its
// styles amount to.
std::string DateFormatter::dateFormat() const {
    if (pattern_) {
        return *pattern_;
    }
    auto* f = static_cast<UDateFormat*>(formatter());
    if (!f) {
        return {};
    }
    return icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return udat_toPattern(f, false, buffer, capacity, status);
    });
}

std::string DateFormatter::string(Date date) const {
    auto* f = static_cast<UDateFormat*>(formatter());
    if (!f) {
        return {};
    }
    return icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        // ICU counts milliseconds from the Unix epoch: the reference date, 0 in Date, becomes
        // 978307200000.
        return udat_format(f, date.unixTime() * 1000.0, buffer, capacity, nullptr, status);
    });
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    auto* f = static_cast<UDateFormat*>(formatter());
    // Empty text is refused up front, even under an empty pattern.
    if (!f || text.empty()) {
        return std::nullopt;
    }
    std::u16string chars = icu::toUChars(text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = udat_parse(f, icu::uchars(chars), icu::length(chars), &position, &status);
    // `position` is where parsing stopped. With the pattern "yyyy", "2013x" parses as far as 4 of
    // 5, so the leftover gives nullopt.
    if (U_FAILURE(status) || position != icu::length(chars)) {
        return std::nullopt;
    }
    return Date::fromUnixTime(millis / 1000.0);
}

std::vector<std::string> DateFormatter::monthSymbols() const {
    auto* f = static_cast<UDateFormat*>(formatter());
    return f ? symbols(f, UDAT_MONTHS, 0) : std::vector<std::string>();
}

std::vector<std::string> DateFormatter::shortMonthSymbols() const {
    auto* f = static_cast<UDateFormat*>(formatter());
    return f ? symbols(f, UDAT_SHORT_MONTHS, 0) : std::vector<std::string>();
}

std::vector<std::string> DateFormatter::standaloneMonthSymbols() const {
    auto* f = static_cast<UDateFormat*>(formatter());
    return f ? symbols(f, UDAT_STANDALONE_MONTHS, 0) : std::vector<std::string>();
}

// ICU counts weekdays from index 1 (Sunday); index 0 is empty.
std::vector<std::string> DateFormatter::weekdaySymbols() const {
    auto* f = static_cast<UDateFormat*>(formatter());
    return f ? symbols(f, UDAT_WEEKDAYS, 1) : std::vector<std::string>();
}

std::vector<std::string> DateFormatter::shortWeekdaySymbols() const {
    auto* f = static_cast<UDateFormat*>(formatter());
    return f ? symbols(f, UDAT_SHORT_WEEKDAYS, 1) : std::vector<std::string>();
}

}  // namespace pf
