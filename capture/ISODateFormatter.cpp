// ISODateFormatter: output in the three forms, parsing through ISODateParser, the zone cache.
#include "capture/ISODateFormatter.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "capture/ISODateParser.h"
#include "platform/dispatch/Fatal.h"

namespace {

// Writes dates as calendar, ordinal or week text and turns parsed text back into dates. Output
// starts in stringFromDate(), which picks a pattern for the format and passes it to the pattern
// overload, except for week dates, which are worked out field by field. Parsing goes from
// dateFromString() through dateComponentsFromString() to ISODateParser, and a calendar then makes
// the date. The const output methods change the cached formatter and calendar, so one instance
// must not serve two threads at once; the zone cache is shared and has its own lock.
constexpr int kMonday = 2;
const pf::Locale& posixLocale() {
    // A fixed locale keeps the user's region and clock settings out of the text.
    static const pf::Locale locale("en_US_POSIX");
    return locale;
}

pf::Calendar makeCalendar() {
    pf::Calendar calendar(pf::TimeZone::current(), posixLocale());
    calendar.setFirstWeekday(kMonday);
    return calendar;
}

struct ZoneCache {
    std::mutex mutex;
    std::map<int, pf::TimeZone> zones;
};

ZoneCache& zoneCache() {
    static ZoneCache* cache = new ZoneCache;  // formatters may outlive static destruction
    return *cache;
}

// "Z" within a minute of UTC, else "+hhmm" / "-hhmm"; the sign follows the offset itself, so
// half an hour west of UTC is "-0030".
std::string zoneSuffix(int offset) {
    if (std::abs(offset) < 60) {
        return "Z";
    }
    int magnitude = std::abs(offset);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 3600 % 100,
                  magnitude % 3600 / 60);
    return text;
}

// A year has 53 weeks when it begins on a Thursday, or on a Wednesday if it is a leap year: 2020
// was leap and began on a Wednesday, so 53; 2021 began on a Friday, so 52.
int weeksInYear(int year) {
    int januaryFirst = ISODateParser::isoWeekdayOfJanuaryFirst(year);
    return januaryFirst == 4 || (januaryFirst == 3 && ISODateParser::isLeapYear(year)) ? 53 : 52;
}

int dayOfYear(int year, int month, int day) {
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int leap = month > 2 && ISODateParser::isLeapYear(year) ? 1 : 0;
    // 1 March 2024: 59 days before March, 1 for the leap day and 1 for the day itself make 61.
    return before[(month - 1) % 12] + leap + day;
}

}  // namespace

ISODateFormatter::ISODateFormatter()
    : parsingCalendar_(makeCalendar()), unparsingCalendar_(makeCalendar()) {}

void ISODateFormatter::setDefaultTimeZone(std::optional<pf::TimeZone> zone) {
    defaultTimeZone_ = std::move(zone);
    unparsingCalendar_.setTimeZone(effectiveDefaultZone());
}

pf::TimeZone ISODateFormatter::effectiveDefaultZone() const {
    return defaultTimeZone_ ? *defaultTimeZone_ : pf::TimeZone::current();
}

pf::TimeZone ISODateFormatter::timeZoneForOffset(int seconds) {
    ZoneCache& cache = zoneCache();
    std::lock_guard lock(cache.mutex);
    auto found = cache.zones.find(seconds);
    if (found == cache.zones.end()) {
        found = cache.zones.emplace(seconds, pf::TimeZone::forSecondsFromGMT(seconds)).first;
    }
    // Returned by value, so purgeGlobalCaches() can empty the map while callers still hold their
    // zones.
    return found->second;
}

void ISODateFormatter::purgeGlobalCaches() {
    ZoneCache& cache = zoneCache();
    std::lock_guard lock(cache.mutex);
    cache.zones.clear();
}

std::string ISODateFormatter::replaceColonsInString(std::string text, char separator) {
    if (separator != ':') {
        for (char& c : text) {
            c = c == ':' ? separator : c;
        }
    }
    return text;
}

ISODateComponents ISODateFormatter::dateComponentsFromString(std::string_view text,
                                                             std::optional<pf::TimeZone>* timeZone,
                                                             pf::Range* range) const {
    pf::DateComponents now = parsingCalendar_.components(pf::Date::now());
    // Today's date fills in what the text leaves out, so "T10:30" gives another date tomorrow.
    ISODateParser parser(parsesStrictly_, timeSeparator_, {now.year, now.month, now.day});
    ISODateParseResult result = parser.parse(text);
    if (timeZone != nullptr) {
        *timeZone = result.offsetSeconds ? std::optional(timeZoneForOffset(*result.offsetSeconds))
                                         : std::nullopt;
    }
    if (range != nullptr) {
        *range = result.range;
    }
    return result.components;
}

std::optional<pf::Date> ISODateFormatter::dateFromString(std::string_view text,
                                                         std::optional<pf::TimeZone>* timeZone,
                                                         pf::Range* range) const {
    std::optional<pf::TimeZone> parsedZone;
    ISODateComponents parsed = dateComponentsFromString(text, &parsedZone, range);
    if (timeZone != nullptr) {
        *timeZone = parsedZone;
    }
    if (parsed.empty()) {
        return std::nullopt;
    }
    // A copy takes the zone, so the member calendar, which also supplies today's date, keeps its
    // own.
    pf::Calendar calendar = parsingCalendar_;
    calendar.setTimeZone(parsedZone ? *parsedZone : effectiveDefaultZone());
    pf::DateComponents fields;
    // An ordinal day comes without a month, so January is put in and the calendar rolls over:
    // 2024-060 becomes 60 January, which is 29 February.
    fields.year = parsed.year.value_or(1);
    fields.month = parsed.month.value_or(1);
    fields.day = parsed.day.value_or(1);
    fields.hour = parsed.hour.value_or(0);
    fields.minute = parsed.minute.value_or(0);
    fields.second = parsed.second.value_or(0);
    return calendar.date(fields);
}

bool ISODateFormatter::getObjectValue(pf::Date* date, std::string_view text) const {
    // On failure *date is left as it was; a null date only asks whether the text parses.
    std::optional<pf::Date> parsed = dateFromString(text);
    if (parsed && date != nullptr) {
        *date = *parsed;
    }
    return parsed.has_value();
}

std::string ISODateFormatter::stringFromDate(pf::Date date) const {
    return stringFromDate(date, effectiveDefaultZone());
}

std::string ISODateFormatter::stringFromDate(pf::Date date, const pf::TimeZone& timeZone) const {
    std::string pattern;
    switch (format_) {
        case ISODateFormatCalendar:
            pattern = "yyyy-MM-dd";
            break;
        case ISODateFormatOrdinal:
            pattern = "yyyy-DDD";
            break;
        case ISODateFormatWeek:
            return weekDateStringForDate(date, timeZone);
        default:
            pf::dispatchFatal("self.format was " + std::to_string(format_) +
                              ", not calendar (0), week (2), or ordinal (1)");
    }
    if (includeTime_) {
        pattern += "'T'" + replaceColonsInString("HH:mm:ss", timeSeparator_);
    }
    return stringFromDate(date, pattern, timeZone);
}

std::string ISODateFormatter::stringFromDate(pf::Date date, const std::string& formatString,
                                             const pf::TimeZone& timeZone) const {
    // Rebuilt only when the pattern differs. The time switch and the separator show up in the
    // pattern itself, so their setters need not clear this cache.
    if (!unparsingFormatter_ || formatString != lastUsedFormatString_) {
        unparsingFormatter_ = std::make_unique<pf::DateFormatter>(formatString);
        unparsingFormatter_->setLocale(posixLocale());
        lastUsedFormatString_ = formatString;
    }
    unparsingCalendar_.setTimeZone(timeZone);
    // Set on every call, since the cached formatter still holds the zone of the previous one.
    unparsingFormatter_->setTimeZone(timeZone);
    std::string text = unparsingFormatter_->string(date);
    if (includeTime_) {
        // The offset is taken at this date, so summer and winter dates in one zone can get
        // different suffixes.
        text += zoneSuffix(timeZone.secondsFromGMT(date));
    }
    unparsingCalendar_.setTimeZone(effectiveDefaultZone());
    return text;
}

// The ISO week-numbering year may differ from the calendar year in the first and last days.
std::string ISODateFormatter::weekDateStringForDate(pf::Date date,
                                                    const pf::TimeZone& timeZone) const {
    unparsingCalendar_.setTimeZone(timeZone);
    pf::DateComponents fields = unparsingCalendar_.components(date);
    unparsingCalendar_.setTimeZone(effectiveDefaultZone());
    // The calendar counts from Sunday as 1: Sunday gives (1 + 5) % 7 + 1 = 7, Monday (2 + 5) % 7 +
    // 1 = 1.
    int weekday = (fields.weekday + 5) % 7 + 1;  // 1 Monday ... 7 Sunday
    int year = fields.year;
    // 1 January 2021 is day 1 and a Friday (5): (1 - 5 + 10) / 7 = 0, so it belongs to the last
    // week of 2020 and prints as 2020-W53-5.
    int week = (dayOfYear(year, fields.month, fields.day) - weekday + 10) / 7;
    if (week < 1) {
        --year;
        week = weeksInYear(year);
    } else if (week > weeksInYear(year)) {
        // 31 December 2024, a Tuesday, gives (366 - 2 + 10) / 7 = 53, but 2024 has 52 weeks, so it
        // becomes 2025-W01-2.
        ++year;
        week = 1;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d-W%02d-%d", year, week, weekday);
    std::string result = text;
    if (includeTime_) {
        pf::DateFormatter time(replaceColonsInString("HH:mm:ss", timeSeparator_) + "Z");
        time.setLocale(posixLocale());
        time.setTimeZone(timeZone);
        result += "T" + time.string(date);
    }
    return result;
}
