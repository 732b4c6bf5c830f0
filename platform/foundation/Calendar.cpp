/*
 * Answers calendar questions by loading a date into an ICU calendar, then reading or moving its
 * fields. Dates go in as milliseconds since 1970 and come back as Date values. Even the const
 * queries change the state of that one ICU object, so each method that works on a date loads its
 * own first and relies on nothing left by an earlier call. The first weekday override is
 * process-wide, sits behind a mutex and is applied when current() builds a calendar; calendars
 * that already exist keep theirs.
 */
#include "platform/foundation/Calendar.h"

#include <unicode/ucal.h>

#include <cmath>
#include <mutex>

#include "platform/foundation/Error.h"
#include "platform/foundation/ICUString.h"

namespace pf {
namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

// Empty means that the locale's own first weekday applies. Read and written under settingsMutex().
std::optional<int>& firstWeekdayOverride() {
    static std::optional<int> weekday;
    return weekday;
}

UCalendar* ucalOf(void* p) {
    return static_cast<UCalendar*>(p);
}

// The header holds the handle as a plain void pointer to keep ICU out of it, so the deleter has to
// cast it back before closing.
void closeCalendar(void* c) {
    if (c) {
        ucal_close(static_cast<UCalendar*>(c));
    }
}

UCalendar* openCalendar(const TimeZone& zone, const std::string& locale) {
    std::u16string id = icu::toUChars(zone.identifier());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal =
        ucal_open(icu::uchars(id), icu::length(id), locale.c_str(), UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) {
        // ICU functions return at once when handed a failed status, so it must be cleared before
        // the second try, which opens the calendar in GMT.
        status = U_ZERO_ERROR;
        cal = ucal_open(u"GMT", 3, locale.c_str(), UCAL_GREGORIAN, &status);
    }
    PF_ASSERT_PARAM(cal != nullptr);
    // Lenient mode is what lets date() take fields out of range and roll them over, such as day 32
    // of January into February 1.
    ucal_setAttribute(cal, UCAL_LENIENT, 1);
    return cal;
}

UDate udate(Date d) {
    return d.unixTime() * 1000.0;
}
Date fromUDate(UDate u) {
    return Date::fromUnixTime(u / 1000.0);
}

// Hour maps to the 24-hour field, so components of this kind need no AM or PM. The return after
// the switch covers only values outside the enum.
UCalendarDateFields field(Calendar::Unit unit) {
    switch (unit) {
        case Calendar::Unit::Year:
            return UCAL_YEAR;
        case Calendar::Unit::Month:
            return UCAL_MONTH;
        case Calendar::Unit::Week:
            return UCAL_WEEK_OF_YEAR;
        case Calendar::Unit::Day:
            return UCAL_DATE;
        case Calendar::Unit::Hour:
            return UCAL_HOUR_OF_DAY;
        case Calendar::Unit::Minute:
            return UCAL_MINUTE;
        case Calendar::Unit::Second:
            return UCAL_SECOND;
    }
    return UCAL_DATE;
}

}  // namespace

// Members are initialized in the order of their declaration, so timeZone_ is ready when
// openCalendar reads it; the parameter has been moved from by then.
Calendar::Calendar(TimeZone timeZone, const Locale& locale)
    : timeZone_(std::move(timeZone)),
      calendar_(openCalendar(timeZone_, locale.identifier()), closeCalendar) {}

// Clones the ICU object, because two calendars sharing one would move each other's date. The clone
// carries the first weekday and other attributes along.
Calendar::Calendar(const Calendar& other)
    : timeZone_(other.timeZone_), calendar_(nullptr, closeCalendar) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_.reset(ucal_clone(ucalOf(other.calendar_.get()), &status));
    PF_ASSERT_PARAM(U_SUCCESS(status));
}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) {
        // The clone is complete before either member changes; moving its handle in then closes the
        // old one.
        Calendar copy(other);
        timeZone_ = copy.timeZone_;
        calendar_ = std::move(copy.calendar_);
    }
    return *this;
}

Calendar::~Calendar() = default;

Calendar Calendar::current() {
    // Built before the lock is taken, so the mutex covers only the override, which replaces the
    // first weekday that came from the locale.
    Calendar calendar(TimeZone::current(), Locale::current());
    std::lock_guard lock(settingsMutex());
    if (firstWeekdayOverride()) {
        calendar.setFirstWeekday(*firstWeekdayOverride());
    }
    return calendar;
}

std::optional<int> Calendar::setFirstWeekdayOverride(std::optional<int> weekday) {
    PF_ASSERT_PARAM(!weekday || (*weekday >= 1 && *weekday <= 7));
    std::lock_guard lock(settingsMutex());
    // The swap leaves the previous setting in the parameter; passing that value back later
    // restores it, including the empty one.
    std::swap(firstWeekdayOverride(), weekday);
    return weekday;
}

void Calendar::setTimeZone(TimeZone zone) {
    std::u16string id = icu::toUChars(zone.identifier());
    UErrorCode status = U_ZERO_ERROR;
    ucal_setTimeZone(ucalOf(calendar_.get()), icu::uchars(id), icu::length(id), &status);
    // The zone is stored only once ICU has accepted it, so a refused zone leaves timeZone() as it
    // was.
    if (U_SUCCESS(status)) {
        timeZone_ = std::move(zone);
    }
}

int Calendar::firstWeekday() const {
    return ucal_getAttribute(ucalOf(calendar_.get()), UCAL_FIRST_DAY_OF_WEEK);
}

void Calendar::setFirstWeekday(int weekday) {
    PF_ASSERT_PARAM(weekday >= 1 && weekday <= 7);
    ucal_setAttribute(ucalOf(calendar_.get()), UCAL_FIRST_DAY_OF_WEEK, weekday);
}

DateComponents Calendar::components(Date date) const {
    UCalendar* cal = ucalOf(calendar_.get());
    UErrorCode status = U_ZERO_ERROR;
    double millis = udate(date);
    // Rounds down, not toward zero, so the fraction stays within 0 and 1 before 1970 too: -1500 ms
    // gives the whole second -2000 and a fraction of 0.5.
    double wholeSecond = std::floor(millis / 1000.0) * 1000.0;
    ucal_setMillis(cal, wholeSecond, &status);
    DateComponents c;
    // ICU counts the years before year 1 upward in era 0: its year 1 becomes 0 and its year 44
    // becomes -43. That is the numbering date() passes to UCAL_EXTENDED_YEAR, so components
    // survive the round trip.
    int era = ucal_get(cal, UCAL_ERA, &status);
    int year = ucal_get(cal, UCAL_YEAR, &status);
    c.year = era == 0 ? 1 - year : year;  // astronomical numbering before year 1
    // ICU numbers months from 0; date() subtracts the 1 again.
    c.month = ucal_get(cal, UCAL_MONTH, &status) + 1;
    c.day = ucal_get(cal, UCAL_DATE, &status);
    c.hour = ucal_get(cal, UCAL_HOUR_OF_DAY, &status);
    c.minute = ucal_get(cal, UCAL_MINUTE, &status);
    c.second = ucal_get(cal, UCAL_SECOND, &status);
    c.weekday = ucal_get(cal, UCAL_DAY_OF_WEEK, &status);
    c.fraction = (millis - wholeSecond) / 1000.0;
    return c;
}

Date Calendar::date(const DateComponents& c) const {
    UCalendar* cal = ucalOf(calendar_.get());
    UErrorCode status = U_ZERO_ERROR;
    // Drops what an earlier query left, such as milliseconds or a weekday, which would otherwise
    // take part in working out the new date.
    ucal_clear(cal);
    ucal_set(cal, UCAL_EXTENDED_YEAR, c.year);
    ucal_set(cal, UCAL_MONTH, c.month - 1);
    ucal_set(cal, UCAL_DATE, c.day);
    ucal_set(cal, UCAL_HOUR_OF_DAY, c.hour);
    ucal_set(cal, UCAL_MINUTE, c.minute);
    ucal_set(cal, UCAL_SECOND, c.second);
    UDate millis = ucal_getMillis(cal, &status);
    // The fraction is added in seconds afterwards, so parts finer than a millisecond are not lost
    // in an integer field.
    return fromUDate(millis).addingTimeInterval(c.fraction);
}

int Calendar::weekdayOrdinal(Date date) const {
    // Adding 7 keeps the left side of % from going negative. With Monday (2) first, a Sunday (1)
    // gives (1 - 2 + 7) % 7 + 1 = 7.
    return (weekday(date) - firstWeekday() + 7) % 7 + 1;
}

Date Calendar::adding(Unit unit, int amount, Date date) const {
    UCalendar* cal = ucalOf(calendar_.get());
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal, udate(date), &status);
    ucal_add(cal, field(unit), amount, &status);
    // A sum that ICU refuses returns the date unchanged, which a caller cannot tell from adding 0;
    // tryAdding reports it instead.
    return U_SUCCESS(status) ? fromUDate(ucal_getMillis(cal, &status)) : date;
}

std::optional<Date> Calendar::tryAdding(Unit unit, int amount, Date date) const {
    UCalendar* cal = ucalOf(calendar_.get());
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal, udate(date), &status);
    ucal_add(cal, field(unit), amount, &status);
    UDate millis = ucal_getMillis(cal, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU reports no error when a sum leaves the range it can hold: it wraps. A result far
    // from the plain product of count and unit length is such a wrap.
    double unitSeconds = 1;
    // Year and month use the mean Gregorian lengths, 365.2425 days and a twelfth of that, since
    // their real lengths vary.
    switch (unit) {
        case Unit::Year:
            unitSeconds = 31556952;
            break;
        case Unit::Month:
            unitSeconds = 2629746;
            break;
        case Unit::Week:
            unitSeconds = 604800;
            break;
        case Unit::Day:
            unitSeconds = 86400;
            break;
        case Unit::Hour:
            unitSeconds = 3600;
            break;
        case Unit::Minute:
            unitSeconds = 60;
            break;
        case Unit::Second:
            unitSeconds = 1;
            break;
    }
    Date result = fromUDate(millis);
    double expected = unitSeconds * amount;
    double moved = result.timeIntervalSince(date);
    // The slack of 0.2 percent plus three days covers uneven months and clock changes. January 31
    // plus one month moves 28 days, 2419200 s against 2629746 expected: the gap of 210546 is under
    // the allowed 264459.
    if (std::fabs(moved - expected) > 0.002 * std::fabs(expected) + 3 * 86400.0) {
        return std::nullopt;
    }
    return result;
}

Date Calendar::startOfDay(Date date) const {
    DateComponents c = components(date);
    // Hour, minute, second and fraction keep their default of 0. The parameter hides the method of
    // the same name, hence this->.
    return this->date({c.year, c.month, c.day});
}

Date Calendar::startOfMonth(Date date) const {
    DateComponents c = components(date);
    return this->date({c.year, c.month, 1});
}

Date Calendar::startOfWeek(Date date) const {
    // Steps back to the first weekday and then cuts the time off: on a Wednesday in a week that
    // starts on Monday the ordinal is 3, so it moves by -2 days.
    return startOfDay(addingDays(1 - weekdayOrdinal(date), date));
}

int Calendar::numberOfDaysInMonth(Date date) const {
    UCalendar* cal = ucalOf(calendar_.get());
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(cal, udate(date), &status);
    // The actual maximum depends on the month loaded above, so February 2024 gives 29.
    return ucal_getLimit(cal, UCAL_DATE, UCAL_ACTUAL_MAXIMUM, &status);
}

// Days are compared in this calendar's time zone, so two instants can share a day here and not in
// another zone.
bool Calendar::isSameDay(Date a, Date b) const {
    DateComponents x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

ScopedCalendarSettings::ScopedCalendarSettings(const char* locale, const char* timeZone,
                                               std::optional<int> firstWeekday) {
    auto zone = TimeZone::named(timeZone);
    // Checked before the first setter runs, so an unknown zone name is caught while the process
    // settings are still untouched.
    PF_ASSERT_PARAM(zone.has_value());
    locale_ = Locale::setCurrent(Locale(locale));
    timeZone_ = TimeZone::setCurrent(zone);
    firstWeekday_ = Calendar::setFirstWeekdayOverride(firstWeekday);
}

// Puts back the values the setters returned, empty ones included. Nested scopes must therefore end
// in reverse order, or an older one's settings would be overwritten.
ScopedCalendarSettings::~ScopedCalendarSettings() {
    Locale::setCurrent(locale_);
    TimeZone::setCurrent(timeZone_);
    Calendar::setFirstWeekdayOverride(firstWeekday_);
}

}  // namespace pf
