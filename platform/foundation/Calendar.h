// pf::Calendar: the Gregorian calendar in a time zone, with a first weekday (1 = Sunday),
// through ICU. Calendar::current() follows the process's time zone and locale.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace pf {

struct DateComponents {
    int year = 1;
    int month = 1;  // 1 ... 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;      // 1 = Sunday ... 7 = Saturday; ignored when making a date
    double fraction = 0;  // of the second, 0 ... <1

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

class Calendar {
  public:
    enum class Unit { Year, Month, Week, Day, Hour, Minute, Second };

    Calendar(TimeZone timeZone, const Locale& locale);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    ~Calendar();

    // The current zone and locale, and the first weekday set with setFirstWeekdayOverride
    // or else the locale's.
    static Calendar current();
    // Sets the first weekday of current() for the process (nullopt: the locale's again);
    // returns the previous setting.
    static std::optional<int> setFirstWeekdayOverride(std::optional<int> weekday);

    const TimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(TimeZone zone);
    int firstWeekday() const;
    void setFirstWeekday(int weekday);

    DateComponents components(Date date) const;
    // Out-of-range fields roll over (month 13 is January of the next year).
    Date date(const DateComponents& components) const;

    int year(Date date) const { return components(date).year; }
    int weekday(Date date) const { return components(date).weekday; }
    // 1 ... 7, counted from the first weekday.
    int weekdayOrdinal(Date date) const;

    // Calendar arithmetic: adding a month to January 31 gives the last day of February;
    // adding days keeps the wall-clock time across daylight-saving changes.
    Date adding(Unit unit, int amount, Date date) const;
    // The same, nullopt where ICU refuses the sum (a count that overflows a field, say).
    std::optional<Date> tryAdding(Unit unit, int amount, Date date) const;
    Date addingDays(int days, Date date) const { return adding(Unit::Day, days, date); }
    Date addingMonths(int months, Date date) const { return adding(Unit::Month, months, date); }

    Date startOfDay(Date date) const;
    Date startOfMonth(Date date) const;
    // The week holding `date`, from the start of its first weekday.
    Date startOfWeek(Date date) const;
    int numberOfDaysInMonth(Date date) const;
    bool isSameDay(Date a, Date b) const;

  private:
    TimeZone timeZone_;
    // The ICU calendar (a UCalendar), moved by every query: one Calendar per thread.
    std::unique_ptr<void, void (*)(void*)> calendar_;
};

// Sets the process's locale, time zone and first weekday for a test's lifetime and restores
// the previous settings afterwards.
class ScopedCalendarSettings {
  public:
    ScopedCalendarSettings(const char* locale, const char* timeZone,
                           std::optional<int> firstWeekday = std::nullopt);
    ~ScopedCalendarSettings();
    ScopedCalendarSettings(const ScopedCalendarSettings&) = delete;
    ScopedCalendarSettings& operator=(const ScopedCalendarSettings&) = delete;

  private:
    std::optional<Locale> locale_;
    std::optional<TimeZone> timeZone_;
    std::optional<int> firstWeekday_;
};

}  // namespace pf
