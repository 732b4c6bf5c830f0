// A calendar day without time or zone, packed as the grid keeps thousands of them; "today" is
// cached and moves on the significant-time-change notification.
#pragma once

#include <string>

#include "platform/foundation/Date.h"

class CalDate {
  public:
    CalDate() = default;
    CalDate(unsigned day, unsigned month, unsigned year);
    static CalDate dateForDay(unsigned day, unsigned month, unsigned year) {
        return CalDate(day, month, year);
    }
    // The day, month and year of `date` in the current calendar.
    static CalDate dateFromNSDate(pf::Date date);

    unsigned day() const { return day_; }
    unsigned month() const { return month_; }
    unsigned year() const { return year_; }
    // The day's first instant in the current calendar.
    pf::Date NSDate() const;
    bool isToday() const;
    // -1, 0 or 1.
    int compare(const CalDate& other) const;
    std::string description() const;
    size_t hash() const { return day_; }
    friend bool operator==(const CalDate& a, const CalDate& b) {
        return a.day_ == b.day_ && a.month_ == b.month_ && a.year_ == b.year_;
    }

    // Replaces the cached today with the current day.
    static void cacheTodaysDate();
    static CalDate today();

  private:
    unsigned month_ : 4 = 0;
    unsigned day_ : 5 = 0;
    unsigned year_ : 15 = 0;
};
