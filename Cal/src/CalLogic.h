// Which month the calendar shows and which days fill its grid: the tail of the previous month,
// the month, and the head of the following month, always whole weeks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Cal/src/CalDate.h"
#include "platform/foundation/DateFormatter.h"

class CalLogic {
  public:
    CalLogic();  // the month of now
    explicit CalLogic(pf::Date date);

    // First instant of day 1 of the shown month.
    pf::Date baseDate() const { return baseDate_; }
    // The visible days, half-open: from the first visible day's first instant to the first
    // instant of the day after the last visible one.
    pf::Date fromDate() const { return fromDate_; }
    pf::Date toDate() const { return toDate_; }
    const std::vector<CalDate>& daysInSelectedMonth() const { return selectedMonth_; }
    const std::vector<CalDate>& daysInFinalWeekOfPreviousMonth() const { return previous_; }
    const std::vector<CalDate>& daysInFirstWeekOfFollowingMonth() const { return following_; }

    std::string selectedMonthNameAndYear() const;
    std::string selectedMonthName() const;
    std::string selectedYear() const;
    // Calls `observer` with the new selectedMonthNameAndYear whenever the base date changes,
    // until the returned token goes.
    [[nodiscard]] std::shared_ptr<void> observeSelectedMonthNameAndYear(
        std::function<void(const std::string&)> observer);

    void moveToMonthForDate(pf::Date date);
    void retreatToPreviousMonth();
    void advanceToFollowingMonth();
    void retreatToPreviousYear();
    void advanceToFollowingYear();

    int numberOfDaysInPreviousPartialWeek() const;
    int numberOfDaysInFollowingPartialWeek() const;

  private:
    void recalculateVisibleDays();
    pf::Date baseDate_;
    pf::Date fromDate_;
    pf::Date toDate_;
    std::vector<CalDate> selectedMonth_, previous_, following_;
    pf::DateFormatter monthAndYearFormatter_{"LLLL yyyy"};
    pf::DateFormatter yearFormatter_{"yyyy"};
    pf::DateFormatter monthFormatter_{"LLLL"};
    std::vector<std::weak_ptr<std::function<void(const std::string&)>>> observers_;
};
